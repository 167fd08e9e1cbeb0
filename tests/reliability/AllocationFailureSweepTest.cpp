// Every operation the host can reach is run with its k-th allocation failing,
// for k = 1, 2, ... until a run completes without reaching the failure, once
// with only the k-th allocation failing and once with every allocation from the
// k-th on failing. Each run must keep the failure inside the library, send the
// host nothing the clean call would not send, write no pin that a failed
// handler must not write, leave the instance answering the same call normally
// afterwards, and hand back every byte once the instance has ended.

#include "InstanceHarness.h"

#include "abi/PinProperties.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "module/EntryPoints.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::test {
namespace {

constexpr std::int32_t guiPinChanged = static_cast<std::int32_t>(GuiOpcode::guiPinChanged);
constexpr std::int32_t guiSetValue = static_cast<std::int32_t>(GuiRequest::setValue);

// One request as the comparison sees it: the pointers differ from run to run,
// so only whether one was passed counts.
struct RequestSummary {
    std::int32_t opcode = 0;
    std::int32_t index = 0;
    std::int32_t value = 0;
    std::uint32_t floatBits = 0;
    bool hasPointer = false;
    bool operator==(const RequestSummary&) const = default;
};

// What one call of an operation showed the host. It is a plain value held in
// fixed arrays, so that taking it allocates nothing while a failure is armed.
struct Outcome {
    std::int64_t result = 0;
    std::array<RequestSummary, InstanceHarness::logCapacity> requests{};
    std::size_t requestCount = 0;
    // Bytes the operation wrote into a record of the host's, where it has one.
    std::array<std::uint8_t, 32> written{};
    bool instanceAlive = false;

    bool operator==(const Outcome& other) const {
        return result == other.result && requestCount == other.requestCount &&
               std::equal(requests.begin(), requests.begin() + requestCount, other.requests.begin()) &&
               written == other.written && instanceAlive == other.instanceAlive;
    }
};

Outcome observe(const InstanceHarness& harness, std::int64_t result) {
    Outcome outcome;
    outcome.result = result;
    const auto& log = harness.requests();
    outcome.requestCount = std::min(log.size(), outcome.requests.size());
    for (std::size_t i = 0; i < outcome.requestCount; ++i) {
        const host::HostRequest& request = log[i];
        outcome.requests[i] = {request.request, request.index, request.value, std::bit_cast<std::uint32_t>(request.number),
                               request.pointer != nullptr};
    }
    outcome.instanceAlive = harness.alive();
    return outcome;
}

std::vector<RequestSummary> writesOf(const Outcome& outcome, InstanceType side) {
    std::vector<RequestSummary> writes;
    if (side != InstanceType::gui) {
        return writes;
    }
    for (std::size_t i = 0; i < outcome.requestCount; ++i) {
        if (outcome.requests[i].opcode == guiSetValue) {
            writes.push_back(outcome.requests[i]);
        }
    }
    return writes;
}

// True when every request of `part` occurs in `whole`, in the same order: a
// call that stopped early may leave requests out, but it sends none the clean
// call would not send.
bool isSubsequence(const Outcome& part, const Outcome& whole) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < part.requestCount; ++i) {
        while (next < whole.requestCount && !(whole.requests[next] == part.requests[i])) {
            ++next;
        }
        if (next == whole.requestCount) {
            return false;
        }
        ++next;
    }
    return true;
}

std::string describe(const Outcome& outcome) {
    std::string text = "result " + std::to_string(outcome.result) + ", requests [";
    for (std::size_t i = 0; i < outcome.requestCount; ++i) {
        const RequestSummary& r = outcome.requests[i];
        text += (i ? " " : "") + std::to_string(r.opcode) + "(" + std::to_string(r.index) + "," +
                std::to_string(r.value) + "," + std::to_string(std::bit_cast<float>(r.floatBits)) + ")";
    }
    return text + "]" + (outcome.instanceAlive ? ", instance alive" : "");
}

// One operation of the table. `setUp` shapes the host before anything is
// counted; `prepare` brings a new instance to the state the operation needs;
// `run` is the call that is swept, and must allocate nothing of the test's own.
struct SweptOperation {
    std::string name{};
    InstanceType side{};
    std::function<void(HostPins&)> setUp{};
    std::function<void(InstanceHarness&)> prepare{};
    std::function<Outcome(InstanceHarness&)> run{};
    // makeModule: the run creates the instance itself.
    bool createsInstance = false;
    // What a run that met a failure must answer, where it differs from the
    // clean call's answer (makeModule answers null).
    std::optional<std::int64_t> failedResult{};
    // Only a handler nested in a pin write may fail after that write was sent;
    // everywhere else every allocation precedes the first write.
    bool writeMayPrecedeFailure = false;
    // The pin writes the clean call makes, so that a sweep of a handler that
    // silently does nothing cannot pass.
    std::optional<std::size_t> cleanWrites{};
};

std::ostream& operator<<(std::ostream& out, const SweptOperation& operation) { return out << operation.name; }

class Sweep {
public:
    explicit Sweep(const SweptOperation& operation) : operation(operation) {}

    // The operation's failure points: the number of k at which a run reached
    // its armed failure.
    int failurePoints(bool persistent) {
        const Outcome reference = runClean();
        constexpr int giveUpAfter = 1000;
        for (int k = 1; k <= giveUpAfter; ++k) {
            if (!runFailing(k, persistent, reference)) {
                return k - 1;
            }
        }
        ADD_FAILURE() << operation.name << ": still reaching failures after " << giveUpAfter << " allocations";
        return giveUpAfter;
    }

private:
    void bringUp(InstanceHarness& harness) const {
        if (!operation.createsInstance) {
            ASSERT_TRUE(harness.create()) << operation.name << ": makeModule refused without a failure";
            if (operation.prepare) {
                operation.prepare(harness);
            }
        }
        harness.clearLog();
    }

    Outcome runClean() const {
        InstanceHarness harness(&makeModule, operation.side);
        if (operation.setUp) {
            operation.setUp(harness.pins);
        }
        const std::int64_t start = allocationCounts().live();
        bringUp(harness);
        const Outcome reference = operation.run(harness);
        if (operation.cleanWrites) {
            EXPECT_EQ(writesOf(reference, operation.side).size(), *operation.cleanWrites)
                << operation.name << ": the clean call's pin writes\n" << describe(reference);
        }
        if (harness.alive()) {
            harness.end();
        }
        EXPECT_EQ(allocationCounts().live(), start) << operation.name << ": the clean call leaks";
        return reference;
    }

    // Runs once with the k-th allocation failing; false when the run never
    // reached it, which ends the sweep.
    bool runFailing(int k, bool persistent, const Outcome& reference) const {
        const std::string where = operation.name + (persistent ? ", failing from allocation " : ", failing allocation ") +
                                  std::to_string(k);
        InstanceHarness harness(&makeModule, operation.side);
        if (operation.setUp) {
            operation.setUp(harness.pins);
        }
        const std::int64_t start = allocationCounts().live();
        bool reached = false;
        {
            bringUp(harness);
            const std::int64_t failuresBefore = allocationCounts().failures;
            failAllocation(k, persistent);
            bool escaped = false;
            Outcome failed;
            try {
                failed = operation.run(harness);
            } catch (...) {
                escaped = true;
            }
            clearAllocationFailure();
            reached = allocationCounts().failures > failuresBefore;

            EXPECT_FALSE(escaped) << where << ": an exception left the library";
            EXPECT_TRUE(harness.logFitted()) << where << ": the request log outgrew its reserve";
            if (!reached) {
                EXPECT_EQ(failed, reference) << where << ": a run without a failure differs from the clean call\n"
                                             << describe(failed) << "\n" << describe(reference);
            } else {
                expectContained(failed, reference, where);
                expectUsableAfterwards(harness, reference, where);
            }
            if (harness.alive()) {
                harness.end();
            }
        }
        EXPECT_EQ(allocationCounts().live(), start) << where << ": memory not handed back once the instance ended";
        return reached;
    }

    void expectContained(const Outcome& failed, const Outcome& reference, const std::string& where) const {
        EXPECT_EQ(failed.result, operation.failedResult.value_or(reference.result)) << where;
        EXPECT_TRUE(isSubsequence(failed, reference))
            << where << ": the failed call sent what the clean call does not\nfailed:    " << describe(failed)
            << "\nreference: " << describe(reference);
        const auto failedWrites = writesOf(failed, operation.side);
        const auto cleanWrites = writesOf(reference, operation.side);
        if (operation.writeMayPrecedeFailure) {
            EXPECT_TRUE(failedWrites.size() <= cleanWrites.size() &&
                        std::equal(failedWrites.begin(), failedWrites.end(), cleanWrites.begin()))
                << where << ": a pin write the clean call does not make\n" << describe(failed);
        } else {
            EXPECT_TRUE(failedWrites.empty()) << where << ": a handler that ran out of memory wrote a pin\n"
                                              << describe(failed);
        }
        if (operation.createsInstance) {
            EXPECT_FALSE(failed.instanceAlive) << where << ": no memory, yet an instance was made";
        }
    }

    // The same call without a failure behaves as the clean call did.
    void expectUsableAfterwards(InstanceHarness& harness, const Outcome& reference, const std::string& where) const {
        if (!harness.alive() && !operation.createsInstance) {
            bringUp(harness);
        }
        harness.clearLog();
        const Outcome again = operation.run(harness);
        EXPECT_EQ(again, reference) << where << ": the call after the failure misbehaves\nagain:     "
                                    << describe(again) << "\nreference: " << describe(reference);
    }

    const SweptOperation& operation;
};

// --- The table of operations -------------------------------------------------

Outcome runMakeModule(InstanceHarness& harness) {
    const bool made = harness.create();
    std::uint32_t magic = 0;
    if (made) {
        std::memcpy(&magic, harness.hostRecord(), sizeof magic);
    }
    return observe(harness, magic);
}

Outcome runEnd(InstanceHarness& harness) { return observe(harness, harness.end()); }

Outcome runOpen(InstanceHarness& harness) { return observe(harness, harness.dispatch(0)); }

std::function<Outcome(InstanceHarness&)> runPinProperties(std::int32_t pin) {
    return [pin](InstanceHarness& harness) {
        PinProperties declaration;
        std::memset(&declaration, 0xA5, sizeof declaration);
        const std::int32_t answer = harness.dispatch(6, pin, 0, &declaration);
        Outcome outcome = observe(harness, answer);
        std::memcpy(outcome.written.data(), &declaration, std::min(sizeof declaration, outcome.written.size()));
        return outcome;
    };
}

// Opcode 13's record names the instance's own process function; the sweep
// compares its place within the instance, which is the same in every instance.
Outcome runProcessFunctionInfo(InstanceHarness& harness) {
    const std::int32_t answer = harness.dispatch(13);
    const auto* info =
        reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(answer)));
    Outcome outcome = observe(harness, info != nullptr ? 1 : 0);
    if (info != nullptr) {
        const std::array<std::int64_t, 4> words{
            info->one, info->functionRefSize,
            static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(info->function) -
                                      reinterpret_cast<std::uintptr_t>(harness.instanceAddress())),
            info->zero};
        std::memcpy(outcome.written.data(), words.data(), sizeof words);
    }
    return outcome;
}

std::function<Outcome(InstanceHarness&)> runPinChanged(std::int32_t pin) {
    return [pin](InstanceHarness& harness) {
        // Every run starts from the same pin values, whatever the last one wrote.
        harness.pins.position = 0.5f;
        harness.pins.listValue = 2;
        return observe(harness, harness.dispatch(guiPinChanged, pin));
    };
}

struct ListShape {
    std::string name;
    std::u16string text;
};

// Short texts fit the wide string's own small buffer; long ones need the heap.
const std::vector<ListShape>& listShapes() {
    static const std::vector<ListShape> shapes{
        {"empty_text", u""},
        {"short_list", u"a,b,c,d"},
        {"short_values", u"x=5,y"},
        {"short_spaced", u" a=3,b"},
        {"range", u"range 1,5"},
        {"long_range", u"range -100,   100"},
        {"long_list", u"Sine,Square,Triangle,Sawtooth,Noise"},
        {"twenty_six_items", u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z"},
        {"long_labels_values", u" first = 10 , second , third=-4 ,, fifth=99999999999 ,"},
    };
    return shapes;
}

std::vector<SweptOperation> sweptOperations() {
    using enum InstanceType;
    std::vector<SweptOperation> table;
    table.push_back({.name = "makeModule_processing", .side = processing, .run = runMakeModule,
                     .createsInstance = true, .failedResult = 0});
    table.push_back({.name = "makeModule_gui", .side = gui, .run = runMakeModule, .createsInstance = true,
                     .failedResult = 0});

    for (std::int32_t count = 0; count <= 5; ++count) {
        table.push_back({.name = "processing_opcode0_host_count_" + std::to_string(count),
                         .side = processing,
                         .setUp = [count](HostPins& pins) { pins.pinCount = count; },
                         .run = runOpen});
    }
    const auto open = [](InstanceHarness& harness) { harness.dispatch(0); };
    for (std::int32_t pin = -1; pin <= 2; ++pin) {
        table.push_back({.name = "processing_opcode6_pin_" + std::string(pin < 0 ? "minus1" : std::to_string(pin)),
                         .side = processing,
                         .prepare = open,
                         .run = runPinProperties(pin)});
    }
    table.push_back({.name = "processing_opcode13", .side = processing, .prepare = open,
                     .run = runProcessFunctionInfo});
    table.push_back({.name = "processing_opcode1_after_open",
                     .side = processing,
                     .setUp = [](HostPins& pins) { pins.pinCount = 5; },
                     .prepare = open,
                     .run = runEnd});

    for (const ListShape& shape : listShapes()) {
        for (std::int32_t pin = 0; pin <= 1; ++pin) {
            const std::u16string text = shape.text;
            table.push_back({.name = "gui_opcode7_pin" + std::to_string(pin) + "_" + shape.name,
                             .side = gui,
                             .setUp = [text](HostPins& pins) { pins.listText = text; },
                             .run = runPinChanged(pin),
                             .cleanWrites = text.empty() ? 0u : 1u});
        }
    }
    for (std::int32_t pin = 0; pin <= 1; ++pin) {
        table.push_back({.name = "gui_opcode7_pin" + std::to_string(pin) + "_long_list_reported_back_at_once",
                         .side = gui,
                         .setUp =
                             [](HostPins& pins) {
                                 pins.listText = u"Sine,Square,Triangle,Sawtooth,Noise";
                                 pins.reportBackAtOnce = true;
                             },
                         .run = runPinChanged(pin),
                         .writeMayPrecedeFailure = true,
                         .cleanWrites = 1});
    }
    table.push_back({.name = "gui_opcode1_after_pin_change",
                     .side = gui,
                     .setUp = [](HostPins& pins) { pins.listText = u"Sine,Square,Triangle,Sawtooth,Noise"; },
                     .prepare = [](InstanceHarness& harness) { harness.dispatch(guiPinChanged, 1); },
                     .run = runEnd});
    return table;
}

class AllocationFailureSweep : public ::testing::TestWithParam<SweptOperation> {};

TEST_P(AllocationFailureSweep, ContainsEveryFailureAndLeaksNothing) {
    const SweptOperation& operation = GetParam();
    Sweep sweep(operation);
    const int single = sweep.failurePoints(false);
    const int fromKOn = sweep.failurePoints(true);
    std::printf("[ sweep    ] %-58s %2d failure point(s), %2d failing from k on\n", operation.name.c_str(), single,
                fromKOn);
}

INSTANTIATE_TEST_SUITE_P(EveryHostOperation, AllocationFailureSweep, ::testing::ValuesIn(sweptOperations()),
                         [](const ::testing::TestParamInfo<SweptOperation>& info) { return info.param.name; });

} // namespace
} // namespace zintrel::test
