/*
 * Holds the process-wide ledger and each thread's part of it, and implements the monitor's
 * operations that are the same on every platform. Arming and clearing only write the calling
 * thread's fields, which nextAllocationFails() later reads.
 */
#include "host/isolation/AllocationMonitor.h"

#include "host/isolation/AllocationLedger.h"

namespace zintrel::host {

constinit AllocationLedger allocationLedger{};

namespace {
constinit thread_local ThreadAllocations threadAllocations{};
} // namespace

ThreadAllocations& AllocationLedger::thisThread() noexcept { return threadAllocations; }

AllocationMonitor::Counts AllocationMonitor::counts() noexcept {
    // Three separate relaxed loads: while other threads allocate, the totals may not belong to one
    // instant.
    return Counts{allocationLedger.allocations.load(std::memory_order_relaxed),
                  allocationLedger.frees.load(std::memory_order_relaxed),
                  allocationLedger.failures.load(std::memory_order_relaxed)};
}

AllocationMonitor::Counts AllocationMonitor::threadCounts() noexcept {
    const ThreadAllocations& thread = AllocationLedger::thisThread();
    return Counts{thread.allocations, thread.frees, thread.failures};
}

void AllocationMonitor::failAllocation(std::int64_t k, bool persistent) noexcept {
    ThreadAllocations& thread = AllocationLedger::thisThread();
    // With k = 3 two allocations succeed and the third fails. Resetting `failing` ends an earlier
    // persistent failure.
    thread.countdown = k;
    thread.persistent = persistent;
    thread.failing = false;
}

void AllocationMonitor::clearFailure() noexcept {
    ThreadAllocations& thread = AllocationLedger::thisThread();
    thread.countdown = 0;
    thread.persistent = false;
    thread.failing = false;
}

// Both scopes save the flag and restore it, so they nest: a request inside a library call returns
// to `true` afterwards.
AllocationMonitor::LibraryScope::LibraryScope() noexcept : outer(AllocationLedger::thisThread().insideLibrary) {
    AllocationLedger::thisThread().insideLibrary = true;
}
AllocationMonitor::LibraryScope::~LibraryScope() { AllocationLedger::thisThread().insideLibrary = outer; }

AllocationMonitor::HostScope::HostScope() noexcept : outer(AllocationLedger::thisThread().insideLibrary) {
    AllocationLedger::thisThread().insideLibrary = false;
}
AllocationMonitor::HostScope::~HostScope() { AllocationLedger::thisThread().insideLibrary = outer; }

} // namespace zintrel::host
