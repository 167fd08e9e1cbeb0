#pragma once

#include "abi/CallingConvention.h"

#include <cstdint>

namespace zintrel {

// Event types a processing-side instance acts on; every other type is ignored.
enum class ModuleEventType : std::int32_t {
    pinStatusEvent = ZINTREL_EVENT_PIN_STATUS, // a pin's new status: `intData` is the status, `target` the pin's index
    moduleEvent2 =
        ZINTREL_EVENT_MODULE_EVENT2, // handed to the module with `stamp`, `intData` and the low 16 bits of `intData2`
    postedCallEvent =
        ZINTREL_EVENT_POSTED_CALL // a call the instance posted earlier: `target` is the operation's code address
};

// An event, travelling both ways: the host delivers it through the record's
// `eventDispatcher`, and an instance posts one to the host with request 19.
// The sender owns it; a receiver copies what it keeps. The record and its
// layout are the C header's.
using ::ModuleEvent;

} // namespace zintrel
