#pragma once

#include "abi/CallingConvention.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// Event types a processing-side instance acts on; every other type is ignored.
enum class ModuleEventType : std::int32_t {
    pinStatusEvent = 0,  // a pin's new status: `intData` is the status, `target` the pin's index
    moduleEvent2 = 2,    // handed to the module with `stamp`, `intData` and the low 16 bits of `intData2`
    postedCallEvent = 21 // a call the instance posted earlier: `target` is the operation's code address
};

// An event, travelling both ways: the host delivers it through the record's
// `eventDispatcher`, and an instance posts one to the host with request 19.
// The sender owns it; a receiver copies what it keeps.
struct ModuleEvent {
    // Chosen by whoever creates the event; passed on unchanged.
    std::int32_t stamp;
    // One of ModuleEventType, or another value the instance ignores.
    std::int32_t type;
    // Type 0: the pin's new status. Otherwise event data.
    std::int32_t intData;
    // Event data; type 2 uses only its low 16 bits.
    std::int32_t intData2;
    // Type 0: the processing-side pin index. Type 21: the code address of the
    // operation to call on the instance.
    std::intptr_t target;
    // 0 in every event the library creates; never read.
    std::int32_t reserved;
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(ModuleEvent) == 24);
static_assert(offsetof(ModuleEvent, stamp) == 0);
static_assert(offsetof(ModuleEvent, type) == 4);
static_assert(offsetof(ModuleEvent, intData) == 8);
static_assert(offsetof(ModuleEvent, intData2) == 12);
static_assert(offsetof(ModuleEvent, target) == 16);
static_assert(offsetof(ModuleEvent, reserved) == 20);
#endif

} // namespace zintrel
