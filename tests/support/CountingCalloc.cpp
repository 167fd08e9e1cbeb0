#include "support/CountingCalloc.h"

#include <atomic>
#include <cstddef>

// The C library's calloc, which the linker's --wrap=calloc names so.
extern "C" void* __real_calloc(std::size_t count, std::size_t size); // NOLINT(bugprone-reserved-identifier)

namespace zintrel::test {

namespace {

std::atomic<std::int64_t> calls = 0;
// Armed and cleared by a test on one thread, while no other thread allocates.
int refusals = 0; // live CallocRefusal objects

} // namespace

std::int64_t callocCalls() noexcept { return calls.load(std::memory_order_relaxed); }

CallocRefusal::CallocRefusal() noexcept { ++refusals; }

CallocRefusal::~CallocRefusal() { --refusals; }

} // namespace zintrel::test

// Every call of calloc in the program's objects, counted.
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) { // NOLINT(bugprone-reserved-identifier)
    zintrel::test::calls.fetch_add(1, std::memory_order_relaxed);
    if (zintrel::test::refusals > 0) {
        return nullptr;
    }
    return __real_calloc(count, size);
}
