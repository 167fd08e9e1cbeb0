#pragma once

#include "host/kit/Breach.h"
#include "host/kit/Side.h"

#include <cstdint>
#include <string>

namespace zintrel::host {

// What a log entry records.
enum class LogKind {
    hostCall,   // the host calls into the library
    callReturn, // that call's end, with the library's answer
    request,    // a request of the library, with the host's answer
};

// Which function of the library a host call went to.
enum class HostCallKind { none, getModuleProperties, makeModule, dispatcher, eventEntry };

// One step of the conversation between host and library. Each field has one
// meaning; fields that a step does not have stay at their defaults. Build entries
// with designated initialisers.
struct LogEntry {
    LogKind kind = LogKind::request;
    HostCallKind call = HostCallKind::none; // hostCall and callReturn
    Side side = Side::unknown;
    // 0 for the host's own calls, 1 and up for calls and requests inside a call.
    int depth = 0;
    // The instance's record: the one called (dispatcher), the one requesting
    // (request), or the one `makeModule` answered (its callReturn).
    const void* record = nullptr;

    // getModuleProperties and makeModule.
    std::int32_t moduleIndex = 0;
    // makeModule.
    std::int32_t instanceType = 0;
    std::int32_t hostData = 0;
    // A dispatcher call's opcode.
    std::int32_t opcode = 0;
    // A request's code.
    std::int32_t request = 0;
    // The arguments of a dispatcher call or of a request.
    std::int32_t index = 0;
    std::int32_t value = 0;
    const void* pointer = nullptr;
    float number = 0.0f;
    // A request's answer from the host, or a call's answer from the library.
    std::int32_t answer = 0;

    // What the host did for a request.
    BreachKind breach = BreachKind::none;
    bool pinIsFloat = false;            // the pin that requests 14 and 15 read or wrote holds a float
    std::int32_t pinBits = 0;           // the 32 bits request 14 wrote or request 15 stored
    bool pinChanged = false;            // request 15 stored a value
    std::string text{};                 // UTF-8: what requests 6 and 7 carried, or what request 17 wrote
    bool textWritten = false;           // the second request 17 wrote characters into the library's buffer
    std::int32_t charactersWritten = 0; // the characters it wrote, its zero not included
    bool zeroWritten = false;           // it ended them with a zero
    bool eventPosted = false;           // request 19 carried an event
    std::int32_t eventType = 0;         // that event's type
};

} // namespace zintrel::host
