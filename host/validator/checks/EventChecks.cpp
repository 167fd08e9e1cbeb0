// Events the host delivers later: what an instance posts with request 19.

#include "abi/ModuleEvent.h"
#include "abi/SEModuleRecord.h"
#include "host/ProtocolNames.h"
#include "host/kit/PostedEvents.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"
#include "host/validator/CheckSuite.h"

#include <string>
#include <vector>

namespace zintrel::host {

namespace {

// What a host does with a processing-side instance before it plays: each of
// its operations may post events for later.
void workAsAHostDoes(EmulatedHost& host, void* record) {
    host.dispatch(record, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f);
    host.dispatch(record, codeNumber(ProcessingOpcode::setBlockSize), 0, 256);
    host.readDeclarations(record);
    host.dispatch(record, codeNumber(ProcessingOpcode::open));
}

std::string eventWords(const ModuleEvent& event) {
    return event.type == static_cast<std::int32_t>(ModuleEventType::postedCallEvent)
               ? "a posted call (type 21)"
               : "a posted event of type " + std::to_string(event.type);
}

// Delivers what the instance posted, in the order posted, through its event
// entry; what a delivery posts is delivered after, until nothing is left or
// as many as the host keeps at once have gone.
void postedEventsAreDelivered(CheckContext& context) {
    // Made before the host, so that it outlives whatever the host sends on
    // its way out.
    PostedEvents posted;
    EmulatedHost host(context.library());
    context.prepareHonestHost(host);
    host.setRequestHook(&posted);
    void* record = context.createdOrFail(host, InstanceType::processing);
    workAsAHostDoes(host, record);
    std::size_t delivered = 0;
    std::vector<ModuleEvent> due = posted.takeFor(record);
    if (due.empty()) {
        host.end(record);
        skip("the instance posted nothing (request 19) to deliver");
    }
    while (!due.empty() && delivered < PostedEvents::mostKept) {
        for (ModuleEvent event : due) {
            if (delivered == PostedEvents::mostKept) {
                break;
            }
            const std::size_t mark = host.mark();
            host.deliverEvent(record, event);
            for (const LogEntry& request : host.requestsSince(mark)) {
                expectTrue(request.record == record,
                           "delivering " + eventWords(event) + ": request " + std::to_string(request.request),
                           "its own record", "another record");
            }
            ++delivered;
        }
        due = posted.takeFor(record);
    }
    expectTrue(host.end(record) == 1, "opcode 1 after the posted events", "answer 1", "another answer");
    context.note(counted(static_cast<std::int64_t>(delivered), "posted event") +
                 " delivered through the event entry, each after the call that posted it had returned");
}

} // namespace

void addEventChecks(std::vector<Check>& checks) {
    checks.push_back(moduleCheck("events.posted-calls",
                                 "what a processing-side instance posts while it is set up and opened (request 19) "
                                 "is delivered back through its event entry, a posted call's operation run",
                                 &postedEventsAreDelivered));
}

} // namespace zintrel::host
