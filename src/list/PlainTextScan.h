#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include "list/ListTextScan.h"

#include <cstddef>

namespace zintrel {

// The list text pass one character at a time, in portable C++: what a build
// whose compiler does not target SSE2 runs, and what Sse2TextScan is held to
// by the tests, which run both over the same texts.
class PlainTextScan {
public:
    // As ListTextScan::upToZero: the text ends at the first zero among the
    // `room` characters, or after them; reads nothing past the zero.
    static ListTextScan upToZero(const char16_t* characters, std::size_t room) noexcept;
    // As ListTextScan::whole: every one of the `room` characters, zeros included.
    static ListTextScan whole(const char16_t* characters, std::size_t room) noexcept;
};

} // namespace zintrel
