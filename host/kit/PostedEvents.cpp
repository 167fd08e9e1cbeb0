/*
 * Queues events in one list shared by the records, each tagged with its poster, so taking or
 * dropping one record's events leaves the others in order.
 */
#include "host/kit/PostedEvents.h"

#include "abi/SEModuleRecord.h"
#include "host/kit/HostRequest.h"

#include <algorithm>
#include <cstring>

namespace zintrel::host {

void PostedEvents::beforeAnswer(KitHost& /*host*/, const HostRequest& request) {
    // With the list full, the new event is ignored and the older ones stay.
    if (request.side != Side::processing || request.pointer == nullptr ||
        request.request != static_cast<std::int32_t>(ProcessingRequest::postEvent) || kept.size() >= mostKept) {
        return;
    }
    ModuleEvent event{};
    std::memcpy(&event, request.pointer, sizeof event);
    kept.push_back({request.record, event});
}

std::vector<ModuleEvent> PostedEvents::takeFor(const void* record) {
    std::vector<ModuleEvent> taken;
    for (const Posted& one : kept) {
        if (one.record == record) {
            taken.push_back(one.event);
        }
    }
    // The copies are already in `taken`; erasing here makes a second take come back empty.
    dropFor(record);
    return taken;
}

void PostedEvents::dropFor(const void* record) {
    std::erase_if(kept, [&](const Posted& one) { return one.record == record; });
}

} // namespace zintrel::host
