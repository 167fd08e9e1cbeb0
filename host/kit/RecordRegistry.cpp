#include "host/kit/RecordRegistry.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zintrel::host {

namespace {

struct Entry {
    const void* record = nullptr;
    KitHost* host = nullptr;
};

struct Registry {
    std::vector<Entry> live;
    // A ring of the most recently ended records; `nextEnded` is the slot the
    // next one takes.
    std::array<Entry, RecordRegistry::endedRecordsKept> ended{};
    std::size_t nextEnded = 0;
    KitHost* calling = nullptr;
};

Registry& registry() noexcept {
    thread_local Registry records;
    return records;
}

template <typename Entries>
auto* entryOf(Entries& entries, const void* record) noexcept {
    const auto found = std::find_if(std::begin(entries), std::end(entries),
                                    [record](const Entry& entry) { return entry.record == record; });
    return found != std::end(entries) ? &*found : nullptr;
}

} // namespace

void RecordRegistry::reserve(std::size_t liveRecords) {
    Registry& records = registry();
    records.live.reserve(records.live.size() + liveRecords);
}

void RecordRegistry::add(const void* record, KitHost& host) {
    Registry& records = registry();
    if (Entry* previous = entryOf(records.ended, record)) {
        // The allocator handed an ended instance's place to a new one.
        *previous = Entry{};
    }
    if (Entry* reused = entryOf(records.live, record)) {
        reused->host = &host;
        return;
    }
    records.live.push_back(Entry{record, &host});
}

void RecordRegistry::ended(const void* record) noexcept {
    Registry& records = registry();
    Entry* entry = entryOf(records.live, record);
    if (entry == nullptr) {
        return;
    }
    records.ended[records.nextEnded] = *entry;
    records.nextEnded = (records.nextEnded + 1) % records.ended.size();
    *entry = records.live.back();
    records.live.pop_back();
}

void RecordRegistry::forget(const KitHost& host) noexcept {
    Registry& records = registry();
    std::erase_if(records.live, [&host](const Entry& entry) { return entry.host == &host; });
    for (Entry& entry : records.ended) {
        if (entry.host == &host) {
            entry = Entry{};
        }
    }
    if (records.calling == &host) {
        records.calling = nullptr;
    }
}

RecordRegistry::Found RecordRegistry::find(const void* record) noexcept {
    Registry& records = registry();
    if (const Entry* entry = entryOf(records.live, record)) {
        return Found{entry->host, true};
    }
    if (record != nullptr) {
        if (const Entry* entry = entryOf(records.ended, record)) {
            return Found{entry->host, false};
        }
    }
    return Found{};
}

KitHost* RecordRegistry::callingHost() noexcept { return registry().calling; }

KitHost* RecordRegistry::setCallingHost(KitHost* host) noexcept {
    KitHost* const previous = registry().calling;
    registry().calling = host;
    return previous;
}

} // namespace zintrel::host
