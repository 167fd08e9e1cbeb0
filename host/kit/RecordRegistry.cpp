#include "host/kit/RecordRegistry.h"

#include <algorithm>
#include <vector>

namespace zintrel::host {

namespace {

struct Entry {
    const void* record;
    KitHost* host;
    bool live;
};

struct Registry {
    std::vector<Entry> entries;
    std::size_t endedCount = 0;
    KitHost* calling = nullptr;
};

Registry& registry() noexcept {
    thread_local Registry records;
    return records;
}

Entry* entryOf(const void* record) noexcept {
    auto& entries = registry().entries;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [record](const Entry& entry) { return entry.record == record; });
    return found != entries.end() ? &*found : nullptr;
}

// The oldest ended records go first once more than the registry keeps.
void dropOldestEnded(Registry& records) noexcept {
    const auto oldest = std::find_if(records.entries.begin(), records.entries.end(),
                                     [](const Entry& entry) { return !entry.live; });
    if (oldest != records.entries.end()) {
        records.entries.erase(oldest);
        --records.endedCount;
    }
}

} // namespace

void RecordRegistry::add(const void* record, KitHost& host) {
    Registry& records = registry();
    if (Entry* reused = entryOf(record)) {
        // The allocator handed an ended instance's place to a new one.
        if (!reused->live) {
            --records.endedCount;
        }
        *reused = Entry{record, &host, true};
        return;
    }
    records.entries.push_back(Entry{record, &host, true});
}

void RecordRegistry::ended(const void* record) noexcept {
    Registry& records = registry();
    Entry* entry = entryOf(record);
    if (entry == nullptr || !entry->live) {
        return;
    }
    entry->live = false;
    ++records.endedCount;
    if (records.endedCount > endedRecordsKept) {
        dropOldestEnded(records);
    }
}

void RecordRegistry::forget(const KitHost& host) noexcept {
    Registry& records = registry();
    std::erase_if(records.entries, [&host](const Entry& entry) { return entry.host == &host; });
    records.endedCount = static_cast<std::size_t>(
        std::count_if(records.entries.begin(), records.entries.end(), [](const Entry& entry) { return !entry.live; }));
    if (records.calling == &host) {
        records.calling = nullptr;
    }
}

RecordRegistry::Found RecordRegistry::find(const void* record) noexcept {
    const Entry* entry = entryOf(record);
    return entry != nullptr ? Found{entry->host, entry->live} : Found{};
}

KitHost* RecordRegistry::callingHost() noexcept { return registry().calling; }

KitHost* RecordRegistry::setCallingHost(KitHost* host) noexcept {
    KitHost* const previous = registry().calling;
    registry().calling = host;
    return previous;
}

} // namespace zintrel::host
