#include "host/isolation/AllocationMonitor.h"

#include "host/isolation/AllocationLedger.h"

#include <cstddef>
#include <new>
#include <string>

// Under the address sanitizer the emulator leaves the allocation functions to
// it; otherwise it provides them (below).
#if defined(__SANITIZE_ADDRESS__)

namespace zintrel::host {

// The address sanitizer brings an allocator of its own, and the C++ runtime's
// operator new goes straight to it: the library's allocations cannot be seen.
bool AllocationMonitor::watch(const LoadedLibrary&, std::string& why) {
    why = "the validator cannot watch allocations in a build with the address sanitizer";
    return false;
}

} // namespace zintrel::host

#else

namespace zintrel::host {

bool AllocationMonitor::watch(const LoadedLibrary&, std::string& why) {
    // Another allocator (a memory checker, say) may have taken the place of
    // the process's allocation functions, or of operator new: then nothing the
    // library allocates is seen, and a sweep would prove nothing. The library
    // resolves operator new as the emulator does, so one probe tells.
    const std::int64_t before = threadCounts().allocations;
    {
        LibraryScope probe;
        void* block = ::operator new(16);
        ::operator delete(block);
    }
    if (threadCounts().allocations == before) {
        why = "the validator cannot watch allocations: another allocator has replaced malloc or operator new in "
              "this process";
        return false;
    }
    return true;
}

} // namespace zintrel::host

// The process's allocation functions. The library and the C++ runtime resolve
// them here; they hand on to the C library's own entry points and count, or
// fail, what the library asks for while its code runs.
// NOLINTBEGIN(bugprone-reserved-identifier): the C library's own names for its allocator, declared
// under the names it exports them by.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

using zintrel::host::AllocationLedger;
using zintrel::host::allocationLedger;

bool watched() noexcept { return AllocationLedger::thisThread().insideLibrary; }

// Counts a block handed out while the library's code runs.
void* counted(bool isWatched, void* block) noexcept {
    if (isWatched) {
        allocationLedger.countAllocation(block);
    }
    return block;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && allocationLedger.nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && allocationLedger.nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) {
    if (block == nullptr) {
        return malloc(size);
    }
    const bool isWatched = watched();
    if (size == 0) {
        if (isWatched) {
            allocationLedger.countFree(block);
        }
        return __libc_realloc(block, size);
    }
    if (isWatched && allocationLedger.nextAllocationFails()) {
        return nullptr;
    }
    return __libc_realloc(block, size);
}

void free(void* block) {
    if (watched()) {
        allocationLedger.countFree(block);
    }
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && allocationLedger.nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return 22; // EINVAL
    }
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        return 12; // ENOMEM
    }
    *result = block;
    return 0;
}

} // extern "C"

#endif
