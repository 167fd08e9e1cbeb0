/*
 * Keeps live instances in a plain vector searched by record, beside a ring of ended records and a
 * store of spare pin vectors. Pin storage circulates: `guiPinsOf` takes a spare for `add` or
 * `declarePins`, and `forget` puts an ended instance's vector back. `add` and `forget` can move
 * the vector's elements, so a HostInstance pointer must not be used across either call.
 */
#include "host/kit/HostInstances.h"

#include <algorithm>
#include <utility>

namespace zintrel::host {

void HostInstances::declarePins(std::int32_t moduleIndex, std::vector<DeclaredPin> declarations) {
    declared[moduleIndex] = std::move(declarations);
    for (HostInstance& live : instances) {
        if (live.side != Side::gui || live.moduleIndex != moduleIndex) {
            continue;
        }
        // Built beside the old pins, which are still read below for their values and texts. A pin
        // whose datatype changed starts afresh, as its old 32 bits would be read as another kind.
        std::vector<HostPin> pins = guiPinsOf(moduleIndex);
        for (HostPin& pin : pins) {
            const HostPin* old = live.pin(pin.index());
            if (old != nullptr && old->datatype() == pin.datatype()) {
                pin = *old;
            }
        }
        live.pins = std::move(pins);
    }
}

const std::vector<DeclaredPin>& HostInstances::declarations(std::int32_t moduleIndex) const noexcept {
    static const std::vector<DeclaredPin> none;
    const auto found = declared.find(moduleIndex);
    return found != declared.end() ? found->second : none;
}

std::vector<HostPin> HostInstances::guiPinsOf(std::int32_t moduleIndex) {
    std::vector<HostPin> pins;
    const std::vector<DeclaredPin>& list = declarations(moduleIndex);
    const auto needed = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const DeclaredPin& pin) { return pin.isGuiPin(); }));
    // Just the last spare is tried; if it is too small, the new vector allocates as it grows.
    if (!sparePins.empty() && sparePins.back().capacity() >= needed) {
        pins = std::move(sparePins.back());
        sparePins.pop_back();
    }
    for (const DeclaredPin& declaration : list) {
        if (declaration.isGuiPin()) {
            pins.emplace_back(declaration.index, declaration.properties.datatype);
        }
    }
    return pins;
}

void HostInstances::add(void* record, Side side, std::int32_t moduleIndex, std::int32_t hostData) {
    // Must precede the replace: this may put the record into the ring, and the replace takes it
    // out again, so that `ended` is false for the new instance.
    forget(record);
    // A new instance in an ended one's place.
    std::replace(endedRecords.begin(), endedRecords.end(), static_cast<const void*>(record),
                 static_cast<const void*>(nullptr));
    // The counters never go down, so a place is not reused: after two GUI instances, one of them
    // ended, the next gets 3.
    const int place = side == Side::gui ? ++guiMade : side == Side::processing ? ++processingMade : 0;
    instances.push_back(HostInstance{.record = record,
                                     .side = side,
                                     .moduleIndex = moduleIndex,
                                     .hostData = hostData,
                                     .place = place,
                                     .pins = side == Side::gui ? guiPinsOf(moduleIndex) : std::vector<HostPin>{}});
}

void HostInstances::reserve(std::size_t count) {
    instances.reserve(instances.size() + count);
    std::size_t mostGuiPins = 8;
    for (const auto& [module, list] : declared) {
        mostGuiPins = std::max<std::size_t>(mostGuiPins, list.size());
    }
    // `forget` stores pins only below this capacity, which nothing else raises; without a call to
    // `reserve` it is 0 and ended pins are freed.
    sparePins.reserve(sparePins.size() + count);
    while (sparePins.size() < sparePins.capacity()) {
        sparePins.emplace_back().reserve(mostGuiPins);
    }
}

void HostInstances::forget(void* record) noexcept {
    const auto live = std::find_if(instances.begin(), instances.end(),
                                   [record](const HostInstance& candidate) { return candidate.record == record; });
    if (live != instances.end()) {
        if (sparePins.size() < sparePins.capacity() && live->pins.capacity() > 0) {
            // Held on to for the next instance, without the texts' memory.
            live->pins.clear();
            sparePins.push_back(std::move(live->pins));
        }
        instances.erase(live);
        // The slot after 63 is (63 + 1) % 64 = 0, so the 65th ended record overwrites the first.
        endedRecords[nextEnded] = record;
        nextEnded = (nextEnded + 1) % endedRecords.size();
    }
}

bool HostInstances::ended(const void* record) const noexcept {
    // Unused and cleared slots hold null, so a null record would match them.
    return record != nullptr && std::find(endedRecords.begin(), endedRecords.end(), record) != endedRecords.end();
}

} // namespace zintrel::host
