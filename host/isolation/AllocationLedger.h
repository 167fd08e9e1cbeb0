#pragma once

#include <atomic>
#include <cstdint>

namespace zintrel::host {

// What one thread's allocations have come to, and the failure armed for
// them: a failure is armed for the thread that asks, and only that thread's
// allocations count down to it.
struct ThreadAllocations {
    bool insideLibrary; // Linux: the library's code is running on this thread, outside a request
    std::int64_t allocations;
    std::int64_t frees;
    std::int64_t failures;
    std::int64_t countdown; // 0: no failure armed; else allocations left until the failing one
    bool persistent;
    bool failing;
};

// What the allocation monitor has counted, shared by the platform's way of
// watching the library's allocations (AllocationMonitor_posix.cpp,
// AllocationMonitor_windows.cpp): every thread's allocations together, and
// the calling thread's own with its armed failure. Constant-initialised
// only: the Linux allocation functions run before any constructor does, and
// on every thread from its first allocation, so the ledger must be ready at
// load and a thread's part must need no code to set up.
struct AllocationLedger {
    std::atomic<std::int64_t> allocations;
    std::atomic<std::int64_t> frees;
    std::atomic<std::int64_t> failures;

    // Counting may not take a lock. clang on i386 answers
    // std::atomic<std::int64_t>::is_always_lock_free with false, as its
    // ATOMIC_LLONG_LOCK_FREE allows for a 4-aligned long long; the atomic is
    // 8-aligned, as an atomic_ref's object must be, and its operations are
    // then lock-free on both compilers (lock cmpxchg8b).
    static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free, "counting may not take a lock");
    static_assert(alignof(std::atomic<std::int64_t>) >= std::atomic_ref<std::int64_t>::required_alignment,
                  "the counters are aligned as lock-free operations need");

    static ThreadAllocations& thisThread() noexcept;

    // Decides the fate of one allocation the library asks for on this thread.
    bool nextAllocationFails() noexcept {
        ThreadAllocations& thread = thisThread();
        if (thread.failing) {
            countFailure(thread);
            return true;
        }
        if (thread.countdown > 0 && --thread.countdown == 0) {
            thread.failing = thread.persistent;
            countFailure(thread);
            return true;
        }
        return false;
    }

    void countAllocation(const void* block) noexcept {
        if (block != nullptr) {
            ++thisThread().allocations;
            allocations.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void countFree(const void* block) noexcept {
        if (block != nullptr) {
            ++thisThread().frees;
            frees.fetch_add(1, std::memory_order_relaxed);
        }
    }

private:
    void countFailure(ThreadAllocations& thread) noexcept {
        ++thread.failures;
        failures.fetch_add(1, std::memory_order_relaxed);
    }
};

// One ledger serves the whole process.
extern AllocationLedger allocationLedger;

} // namespace zintrel::host
