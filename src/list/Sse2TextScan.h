#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include "list/ListTextScan.h"

#include <cstddef>

// 1 where the compiler targets SSE2 (GCC and clang say so with __SSE2__, the
// Windows toolset with /arch:SSE2 or above), so that Sse2TextScan exists.
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZINTREL_LIST_SCAN_SSE2 1
#else
#define ZINTREL_LIST_SCAN_SSE2 0
#endif

namespace zintrel {

#if ZINTREL_LIST_SCAN_SSE2

// The list text pass in SSE2, the one place of the library that uses vector
// intrinsics: characters packed to bytes, 64 tested a step. It finds what
// PlainTextScan finds, and the tests hold it to that over the same texts.
class Sse2TextScan {
public:
    // As ListTextScan::upToZero: the text ends at the first zero among the
    // `room` characters, or after them. Reads no character at or past
    // `characters + room`, though it may read a few past the zero.
    static ListTextScan upToZero(const char16_t* characters, std::size_t room) noexcept;
    // As ListTextScan::whole: every one of the `room` characters, zeros included.
    static ListTextScan whole(const char16_t* characters, std::size_t room) noexcept;
};

#endif

} // namespace zintrel
