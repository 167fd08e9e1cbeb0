#pragma once

#include "host/kit/CallInFlight.h"
#include "host/kit/ContractJournal.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zintrel::host {

// The words a check's line uses for a call into the library and for a
// contract fault, numbers only, so that a crash handler can write them too.

// "opcode 1 of the second GUI-side instance, after request 17", into `text`
// (at most `room` bytes, always NUL-terminated); without allocating.
void describeCall(const CallInFlight& call, char* text, std::size_t room) noexcept;
std::string describeCall(const CallInFlight& call);

// The library function a call went to: "the GUI dispatcher", "makeModule", ...
const char* entryName(const CallInFlight& call) noexcept;

// A contract fault as a failure: what happened and in which call, what the
// contract expects, and what the library did.
struct FaultWords {
    std::string what;
    std::string expected;
    std::string got;
};
FaultWords describeFault(const ContractFault& fault);

// The first contract fault `journal` holds, as a failure, saying how many
// came when there were more; nothing when the library made none.
std::optional<FaultWords> describeFirstFault(const ContractJournal& journal);

} // namespace zintrel::host
