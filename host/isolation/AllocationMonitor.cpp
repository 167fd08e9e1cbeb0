#include "host/isolation/AllocationMonitor.h"

#include "host/isolation/AllocationLedger.h"

namespace zintrel::host {

AllocationLedger allocationLedger{};

AllocationMonitor::Counts AllocationMonitor::counts() noexcept {
    return Counts{allocationLedger.allocations, allocationLedger.frees, allocationLedger.failures};
}

void AllocationMonitor::failAllocation(std::int64_t k, bool persistent) noexcept {
    allocationLedger.countdown = k;
    allocationLedger.persistent = persistent;
    allocationLedger.failing = false;
}

void AllocationMonitor::clearFailure() noexcept {
    allocationLedger.countdown = 0;
    allocationLedger.persistent = false;
    allocationLedger.failing = false;
}

AllocationMonitor::LibraryScope::LibraryScope() noexcept : outer(allocationLedger.insideLibrary) {
    allocationLedger.insideLibrary = true;
}
AllocationMonitor::LibraryScope::~LibraryScope() { allocationLedger.insideLibrary = outer; }

AllocationMonitor::HostScope::HostScope() noexcept : outer(allocationLedger.insideLibrary) {
    allocationLedger.insideLibrary = false;
}
AllocationMonitor::HostScope::~HostScope() { allocationLedger.insideLibrary = outer; }

} // namespace zintrel::host
