#include "support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace zintrel::test {

namespace {

// The counts are kept by every thread that allocates: some tests run work on
// several threads at once (the host tests' parallel runs of the emulator).
// Counting needs no order among threads, only that no count is lost.
std::atomic<std::int64_t> allocations = 0;
std::atomic<std::int64_t> frees = 0;
std::atomic<std::int64_t> failures = 0;
// Failures are armed, paused and cleared by a test on one thread, while no
// other thread of it allocates: plain globals.
std::int64_t countdown = 0; // 0: no failure armed; else allocations left until the failing one
bool failPersistently = false;
bool failing = false;
int pauses = 0;                    // live AllocationFailurePause objects
std::size_t largestAllocation = 0; // 0: no limit

// The pause is tested first, so that a paused allocation leaves the countdown untouched. After
// `failAllocation(3)` two allocations pass (3 to 2, 2 to 1) and the third brings the countdown to
// 0 and fails; later ones then fail only if `failing` was set.
bool nextAllocationFails() noexcept {
    if (pauses > 0) {
        return false;
    }
    if (failing) {
        return true;
    }
    if (countdown > 0 && --countdown == 0) {
        failing = failPersistently;
        return true;
    }
    return false;
}

void* allocate(std::size_t size) noexcept {
    if (nextAllocationFails()) {
        failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (largestAllocation != 0 && size > largestAllocation) {
        return nullptr;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory != nullptr) {
        frees.fetch_add(1, std::memory_order_relaxed);
        std::free(memory);
    }
}

void* allocateOrThrow(std::size_t size) {
    void* memory = allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

AllocationCounts allocationCounts() noexcept {
    return AllocationCounts{.allocations = allocations.load(std::memory_order_relaxed),
                            .frees = frees.load(std::memory_order_relaxed),
                            .failures = failures.load(std::memory_order_relaxed)};
}

// Replaces what was armed before, even a persistent failure already under way; a `k` of 0 arms
// nothing.
void failAllocation(std::int64_t k, bool persistent) noexcept {
    countdown = k;
    failPersistently = persistent;
    failing = false;
}

void clearAllocationFailure() noexcept {
    countdown = 0;
    failPersistently = false;
    failing = false;
}

void setLargestAllocation(std::size_t bytes) noexcept { largestAllocation = bytes; }

AllocationFailurePause::AllocationFailurePause() noexcept { ++pauses; }

AllocationFailurePause::~AllocationFailurePause() { --pauses; }

} // namespace zintrel::test

using zintrel::test::allocate;
using zintrel::test::allocateOrThrow;
using zintrel::test::release;

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
