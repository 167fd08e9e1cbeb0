#pragma once

#include <cstdint>

namespace zintrel::host {

// What the allocation monitor has counted and the failure it has armed,
// shared by the platform's way of watching the library's allocations
// (AllocationMonitor_posix.cpp, AllocationMonitor_windows.cpp). Plain data
// only: the Linux allocation functions run before any constructor does, so
// the one ledger must be ready at load.
struct AllocationLedger {
    bool insideLibrary;        // Linux: the library's code is running, outside a request
    std::int64_t allocations;
    std::int64_t frees;
    std::int64_t failures;
    std::int64_t countdown;    // 0: no failure armed; else allocations left until the failing one
    bool persistent;
    bool failing;

    // Decides the fate of one allocation the library asks for.
    bool nextAllocationFails() noexcept {
        if (failing) {
            ++failures;
            return true;
        }
        if (countdown > 0 && --countdown == 0) {
            failing = persistent;
            ++failures;
            return true;
        }
        return false;
    }

    void countAllocation(const void* block) noexcept {
        if (block != nullptr) {
            ++allocations;
        }
    }

    void countFree(const void* block) noexcept {
        if (block != nullptr) {
            ++frees;
        }
    }
};

// One ledger serves the whole process; the emulator runs on one thread.
extern AllocationLedger allocationLedger;

} // namespace zintrel::host
