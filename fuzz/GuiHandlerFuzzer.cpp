// Fuzz target: the GUI handler (opcode 7) of two GUI instances side by side,
// driven by a host whose answers all come from the input, and which, from
// inside either instance's requests 14, 15 and 17, reports a pin change into
// either instance now and then. Every pin change must write at most one pin,
// nested reports of its own instance included; write nothing after running
// out of memory; never read past the text buffer (what lies past it is
// poisoned); and, when it read the list text and both values, the host ended
// the text (a zero, or the room filled) and the list has two items or more,
// write exactly the pin and value that the
// mapping gives for what the host delivered to it, unless its instance was
// already handling a change (then it may write nothing). An input leaves no
// allocation behind. The host may show the long list text (past the comma
// counter's lanes) in one input of 64, chosen by the input's hash.

#include "AllocationFaults.h"
#include "FuzzCheck.h"
#include "InputSample.h"
#include "ScriptedHost.h"

#include "list/ListSpecIterator.h"
#include "support/CountingAllocator.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

using namespace zintrel;
using namespace zintrel::fuzz;

// One input in this many may be shown the long list text.
constexpr std::uint32_t longTextInputs = 64;
constexpr std::uint32_t longTextChoice = 1;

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

// `nested`: the change came while its instance was already handling one, so
// it may rightly write nothing.
void checkPinChange(const PinChangeReport& report, std::int32_t pin, bool nested = false) {
    check(report.writeCount <= 1, "a pin change writes at most one pin, nested reports included");
    const HandlerRun& run = report.outer;
    const bool wrote = report.writeCount == 1;
    if (wrote) {
        check(report.writes[0].depth == report.depth, "a nested report writes nothing");
        check(run.failuresAtWrite == report.failuresBefore, "no pin write after the handler ran out of memory");
    }
    const bool readEverything = run.textDelivered && run.listValueRead && run.positionRead;
    if (!readEverything) {
        check(!wrote, "no pin write before the list text and both values were read");
        return;
    }
    if (!run.textEnded) {
        // The module read the rest of the room as it stood: any item count.
        check(!wrote || ((pin == 0 || pin == 1) && report.writes[0].index == 1 - pin),
              "a change of either pin writes only the other pin");
        return;
    }
    const std::int32_t itemCount = ListSpecIterator(run.deliveredText()).itemCount();
    const bool mapped = itemCount >= 2 && (pin == 0 || pin == 1);
    if (!mapped) {
        check(!wrote, "no pin write for fewer than two items or another pin");
        return;
    }
    if (!wrote) {
        check(nested || report.failuresHit > 0, "a change of either pin over two items or more writes the other pin");
        return;
    }
    const PinWrite& write = report.writes[0];
    if (pin == 0) {
        check(write.index == 1, "a position change writes the list pin");
        check(write.value == expectedItem(run.position, itemCount),
              "the list item is the first at or above the position");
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
    case 1: return 0;
    case 2:
    case 3: return 1;
    default: return input.ConsumeIntegral<std::int32_t>();
    }
}

// Host calls open at once up to which the host reports from inside a request.
constexpr int deepestReentry = 3;

// From inside a request of either instance, the host reports a change of
// either pin into either instance now and then, and checks that change too.
class CrossReports : public ScriptedHost::Reentry {
public:
    CrossReports(FuzzedDataProvider& input, std::array<void*, 2> instances) : input(input), instances(instances) {}

    // A change the fuzz target starts itself, with its instance marked busy.
    PinChangeReport change(ScriptedHost& host, std::size_t which, std::int32_t pin) {
        ++busy[which];
        const PinChangeReport report = host.changePin(instances[which], pin);
        --busy[which];
        return report;
    }

    void during(ScriptedHost& host, const host::HostRequest& request) override {
        if (request.depth >= deepestReentry || input.ConsumeIntegralInRange(0, 5) != 0) {
            return;
        }
        const std::size_t which = input.ConsumeBool() ? 1 : 0;
        const std::int32_t pin = input.ConsumeBool() ? 1 : 0;
        // An instance that is handling a change already may leave the nested one unwritten.
        const bool nested = busy[which] > 0;
        const PinChangeReport report = change(host, which, pin);
        // The check is the fuzz target's own work, done inside the enclosing
        // change's request: its allocations (the list iterator's copy of the
        // text) must neither fail nor count as that change's failures.
        const test::AllocationFailurePause pause;
        checkPinChange(report, pin, nested);
    }

    std::size_t indexOf(const void* record) const noexcept { return record == instances[1] ? 1 : 0; }

private:
    FuzzedDataProvider& input;
    std::array<void*, 2> instances;
    std::array<int, 2> busy{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const InputSample sample(data, size);
    const std::int64_t liveBefore = test::allocationCounts().live();
    {
        ScriptedHost host(input, sample.oneIn(longTextInputs, longTextChoice));
        void* first = host.create(InstanceType::gui);
        void* second = host.create(InstanceType::gui);
        check(first != nullptr && second != nullptr, "makeModule makes two GUI instances");
        CrossReports reports(input, {first, second});
        host.setReentry(&reports);
        for (int change = 0; change < 16 && input.remaining_bytes() > 0; ++change) {
            const std::size_t which = input.ConsumeIntegralInRange(0, 3) == 0 ? 1 : 0;
            const std::int32_t pin = choosePin(input);
            armAllocationFailure(input);
            const PinChangeReport report = reports.change(host, which, pin);
            test::clearAllocationFailure();
            checkPinChange(report, pin);
            // A host that reports the write back later, after the handler has
            // returned: the handler runs normally for the other pin.
            if (!report.reportedBackAtOnce && report.writeCount == 1 && input.ConsumeBool()) {
                const std::int32_t written = report.writes[0].index;
                checkPinChange(reports.change(host, which, written), written);
            }
        }
        host.setReentry(nullptr);
        host.end(first);
        host.end(second);
    }
    check(test::allocationCounts().live() == liveBefore, "an input leaves no allocation behind");
    return 0;
}
