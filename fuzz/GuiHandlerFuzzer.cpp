// Fuzz target: the GUI handler (opcode 7) of one GUI instance, driven by a
// host whose answers all come from the input. Every top-level pin change must
// write at most one pin, nested reports included; write nothing after running
// out of memory; never read past the text buffer (what lies past it is
// poisoned); and, when it read the list text and both values and
// the list has two items or more, write exactly the pin and value that the
// mapping gives for what the host delivered. An input leaves no allocation
// behind.

#include "FuzzCheck.h"
#include "ScriptedHost.h"

#include "list/ListSpecIterator.h"
#include "support/CountingAllocator.h"

#include <bit>
#include <cstdint>

namespace {

using namespace zintrel;
using namespace zintrel::fuzz;

// The first item whose place i x step (in double precision, from the single
// precision step) is at or above the position, found by bisection; -1 when
// there is none, a position that is not a number included.
std::int32_t expectedItem(float position, std::int32_t itemCount) {
    const float step = static_cast<float>(1.0 / static_cast<double>(itemCount - 1));
    const auto place = [step](std::int64_t i) { return static_cast<double>(i) * static_cast<double>(step); };
    if (!(position <= place(itemCount - 1))) {
        return -1;
    }
    std::int64_t low = 0;
    std::int64_t high = itemCount - 1;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (position <= place(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return static_cast<std::int32_t>(low);
}

float expectedPosition(std::int32_t listValue, std::int32_t itemCount) {
    return static_cast<float>(static_cast<double>(listValue) * (1.0 / static_cast<double>(itemCount - 1)));
}

void checkPinChange(const PinChangeReport& report, std::int32_t pin) {
    check(report.writeCount <= 1, "a pin change writes at most one pin, nested reports included");
    const HandlerRun& run = report.outer;
    const bool wrote = report.writeCount == 1;
    if (wrote) {
        check(report.writes[0].depth == 1, "a nested report writes nothing");
        check(run.failuresAtWrite == report.failuresBefore, "no pin write after the handler ran out of memory");
    }
    const bool readEverything = run.textDelivered && run.listValueRead && run.positionRead;
    if (!readEverything) {
        check(!wrote, "no pin write before the list text and both values were read");
        return;
    }
    const std::int32_t itemCount = ListSpecIterator(run.deliveredText()).itemCount();
    const bool mapped = itemCount >= 2 && (pin == 0 || pin == 1);
    if (!mapped) {
        check(!wrote, "no pin write for fewer than two items or another pin");
        return;
    }
    if (!wrote) {
        check(report.failuresHit > 0, "a change of either pin over two items or more writes the other pin");
        return;
    }
    const PinWrite& write = report.writes[0];
    if (pin == 0) {
        check(write.index == 1, "a position change writes the list pin");
        check(write.value == expectedItem(run.position, itemCount), "the list item is the first at or above the position");
        check(std::bit_cast<std::uint32_t>(write.number) == 0, "setInt sends the float 0.0");
    } else {
        check(write.index == 0, "a list change writes the position pin");
        check(write.value == 0, "setFloat sends the value 0");
        check(std::bit_cast<std::uint32_t>(write.number) ==
                  std::bit_cast<std::uint32_t>(expectedPosition(run.listValue, itemCount)),
              "the position is list value x 1/(N-1), rounded to single precision");
    }
}

std::int32_t choosePin(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
    case 1:
        return 0;
    case 2:
    case 3:
        return 1;
    default:
        return input.ConsumeIntegral<std::int32_t>();
    }
}

void armAllocationFailure(FuzzedDataProvider& input) {
    const auto k = input.ConsumeIntegralInRange(0, 12);
    if (k > 0 && k <= 4) {
        test::failAllocation(k, input.ConsumeBool());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int64_t liveBefore = test::allocationCounts().live();
    {
        ScriptedHost host(input);
        void* gui = host.create(InstanceType::gui);
        check(gui != nullptr, "makeModule makes a GUI instance");
        for (int change = 0; change < 16 && input.remaining_bytes() > 0; ++change) {
            const std::int32_t pin = choosePin(input);
            armAllocationFailure(input);
            const PinChangeReport report = host.changePin(gui, pin);
            test::clearAllocationFailure();
            checkPinChange(report, pin);
            // A host that reports the write back later, after the handler has
            // returned: the handler runs normally for the other pin.
            if (!report.reportedBackAtOnce && report.writeCount == 1 && input.ConsumeBool()) {
                const std::int32_t written = report.writes[0].index;
                checkPinChange(host.changePin(gui, written), written);
            }
        }
        host.end(gui);
    }
    check(test::allocationCounts().live() == liveBefore, "an input leaves no allocation behind");
    return 0;
}
