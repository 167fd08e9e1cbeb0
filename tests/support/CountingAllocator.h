#pragma once

#include <cstddef>
#include <cstdint>

namespace zintrel::test {

// The test program's global operator new and delete count every allocation
// and can be told to fail one, or every one from some point on, so that a test
// can prove what an operation allocates and that it survives running out.
struct AllocationCounts {
    std::int64_t allocations = 0; // calls of operator new that succeeded
    std::int64_t frees = 0;       // calls of operator delete with a non-null pointer
    std::int64_t failures = 0;    // calls of operator new that were made to fail
    std::int64_t live() const noexcept { return allocations - frees; }
};

AllocationCounts allocationCounts() noexcept;

// Makes the `k`-th allocation from now (1 for the next) fail; with
// `persistent`, that one and every later one fail until cleared.
void failAllocation(std::int64_t k, bool persistent = false) noexcept;
void clearAllocationFailure() noexcept;

// Refuses every single allocation of more than `bytes` (0: no limit, as at
// start) before asking the system for it, as a host process whose memory
// cannot hold it would: not counted as a failure made to happen. For fuzz
// programs, whose sanitizer would otherwise see every huge size a host hands
// out, and warn of each.
void setLargestAllocation(std::size_t bytes) noexcept;

// Holds off an injected failure while it lives: the allocations made meanwhile
// neither fail nor bring the armed one nearer, and the failure stays armed as
// it was. For a test's own work done in the middle of an operation that is
// made to run out, whose failures must be the operation's alone.
class AllocationFailurePause {
public:
    AllocationFailurePause() noexcept;
    ~AllocationFailurePause();
    AllocationFailurePause(const AllocationFailurePause&) = delete;
    AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;
};

// Counts the allocations made while it lives, and clears any injected failure
// when it ends.
class AllocationScope {
public:
    AllocationScope() noexcept : start(allocationCounts()) {}
    ~AllocationScope() { clearAllocationFailure(); }
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    std::int64_t allocations() const noexcept { return allocationCounts().allocations - start.allocations; }
    std::int64_t frees() const noexcept { return allocationCounts().frees - start.frees; }
    std::int64_t live() const noexcept { return allocations() - frees(); }
    std::int64_t failures() const noexcept { return allocationCounts().failures - start.failures; }

private:
    AllocationCounts start;
};

} // namespace zintrel::test
