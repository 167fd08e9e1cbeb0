#pragma once

#include "host/kit/LogEntry.h"
#include "host/kit/Side.h"

#include <cstdint>

namespace zintrel::host {

// The innermost call a host has open into the library, as a fixed record of
// plain words: a crash handler reads it without allocating, and a watchdog
// thread can copy it while the call runs.
struct CallInFlight {
    HostCallKind call = HostCallKind::none;
    // The side of the instance called (makeModule: of the instance asked for).
    Side side = Side::unknown;
    // getModuleProperties and makeModule.
    std::int32_t moduleIndex = 0;
    std::int32_t instanceType = 0;
    // A dispatcher call.
    std::int32_t opcode = 0;
    std::int32_t index = 0;
    // The called instance's place among the instances of its side the host
    // made: 1 for the first. 0 for a call to no instance.
    int instance = 0;
    // The code of the last request the host answered during the call; none
    // when `requestsAnswered` is 0.
    std::int32_t lastRequest = 0;
    std::int64_t requestsAnswered = 0;
};

} // namespace zintrel::host
