#include "FuzzCheck.h"

#include "support/CountingAllocator.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace zintrel::fuzz {

void check(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", rule);
        std::abort();
    }
}

} // namespace zintrel::fuzz

// 64 MiB is the largest single allocation granted, so that the host's huge
// text lengths and pin counts reach the library's out-of-memory path instead
// of the machine's. The counting allocator refuses a larger one before the
// sanitizer's allocator sees it (which would warn of each, thousands a
// minute), and the library receives std::bad_alloc or null, as in a host
// process that cannot hold it.
constexpr std::size_t largestAllocation = std::size_t{64} << 20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zintrel::test::setLargestAllocation(largestAllocation);
    return 0;
}

// Every fuzz target runs with these sanitizer settings unless the command line
// says otherwise. An allocation that reaches the sanitizer's allocator past
// the same limit answers null as well.
// NOLINTBEGIN(bugprone-reserved-identifier): the names the sanitizer runtimes call for their settings.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1:strict_string_checks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// NOLINTEND(bugprone-reserved-identifier)
