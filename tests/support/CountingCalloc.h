#pragma once

#include <cstdint>

namespace zintrel::test {

// The C allocations a test program's own code makes through calloc, which the
// frame takes its heap text buffers from: a program linked with
// `-Wl,--wrap=calloc` and this file's object (zintrel_counting_calloc) has
// every call of calloc in its objects come here first, counted, and go on to
// the C library's unless refused. operator new is counted apart
// (CountingAllocator.h).

// Calls of calloc so far, whether granted or refused.
std::int64_t callocCalls() noexcept;

// While it lives, every calloc is counted and answered null without reaching
// the C library, as an allocator that cannot grant the size would answer: so
// that a test can ask for the largest size a buffer may have and see it
// reach the allocator, without the process ever holding that much.
class CallocRefusal {
public:
    CallocRefusal() noexcept;
    ~CallocRefusal();
    CallocRefusal(const CallocRefusal&) = delete;
    CallocRefusal& operator=(const CallocRefusal&) = delete;
};

} // namespace zintrel::test
