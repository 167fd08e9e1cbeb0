/*
 * Turns fuzz input into an optional allocation fault.
 */
#include "AllocationFaults.h"

#include "support/CountingAllocator.h"

namespace zintrel::fuzz {

void armAllocationFailure(FuzzedDataProvider& input) {
    const auto k = input.ConsumeIntegralInRange(0, 12);
    // Four of 13 draws arm; exhausted input draws 0 and arms nothing.
    if (k > 0 && k <= 4) {
        test::failAllocation(k, input.ConsumeBool());
    }
}

} // namespace zintrel::fuzz
