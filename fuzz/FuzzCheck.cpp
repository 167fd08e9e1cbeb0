#include "FuzzCheck.h"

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

// Every fuzz target runs with these sanitizer settings unless the command line
// says otherwise. An allocation no allocator could grant answers null, which
// the counting allocator turns into std::bad_alloc, as a host process sees it;
// 64 MiB is the largest single allocation granted, so that the host's huge
// text lengths reach the library's out-of-memory path instead of the machine's.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1:strict_string_checks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
