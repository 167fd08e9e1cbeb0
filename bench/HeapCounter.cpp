#include "bench/HeapCounter.h"

#include <cstddef>

// The C library's own allocator, under the names it exports beside the public
// ones; calling them cannot come back here.
// NOLINTBEGIN(bugprone-reserved-identifier): the C library's own names for its allocator, declared
// under the names it exports them by.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// One thread measures at a time; the counts are plain words, so that counting
// costs the allocator no more than an add.
zintrel::bench::HeapCounts counts;

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    counts.allocations += block != nullptr ? 1 : 0;
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    counts.allocations += block != nullptr ? 1 : 0;
    return block;
}

void* realloc(void* block, std::size_t size) {
    void* moved = __libc_realloc(block, size);
    if (block == nullptr) {
        counts.allocations += moved != nullptr ? 1 : 0;
    } else if (size == 0) {
        ++counts.frees;
    }
    return moved;
}

void free(void* block) {
    if (block != nullptr) {
        ++counts.frees;
    }
    __libc_free(block);
}

} // extern "C"

namespace zintrel::bench {

HeapCounts heapCounts() noexcept { return counts; }

} // namespace zintrel::bench
