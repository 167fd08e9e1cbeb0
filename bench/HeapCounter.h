#pragma once

#include <cstdint>

namespace zintrel::bench {

// The benchmark program provides the process's malloc, calloc, realloc and
// free, counting each call and handing it on to the C library's own; the
// loaded library and the C++ runtime resolve their allocations to them, so
// every heap block anyone takes is seen, whichever way it was asked for.
struct HeapCounts {
    std::int64_t allocations = 0; // blocks handed out (malloc, calloc, and realloc of null)
    std::int64_t frees = 0;       // blocks given back (free of non-null, and realloc to size 0)
};

HeapCounts heapCounts() noexcept;

// The heap blocks taken and given back while it lives.
class HeapScope {
public:
    HeapScope() noexcept : start(heapCounts()) {}

    std::int64_t allocations() const noexcept { return heapCounts().allocations - start.allocations; }
    std::int64_t live() const noexcept { return allocations() - (heapCounts().frees - start.frees); }

private:
    HeapCounts start;
};

} // namespace zintrel::bench
