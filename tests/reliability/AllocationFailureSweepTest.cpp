// Every operation the host can reach is run with its k-th allocation failing,
// for k = 1, 2, ... until a run completes without reaching the failure, once
// with only the k-th allocation failing and once with every allocation from the
// k-th on failing. Each run must keep the failure inside the library, send the
// host nothing the clean call would not send, write no pin that a failed
// handler must not write, leave the instance answering the same call normally
// afterwards, and hand back every byte once the instance has ended.

#include "abi/PinProperties.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "module/EntryPoints.h"
#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zintrel::test {
namespace {

constexpr std::int32_t guiPinChanged = codeNumber(GuiOpcode::guiPinChanged);
constexpr std::int32_t guiSetValue = codeNumber(GuiRequest::setValue);

// The module's two GUI pins: the position, a float, and the list selection,
// whose text is the list.
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;

// One request as the comparison sees it: the pointers differ from run to run,
// so only whether one was passed counts.
struct RequestSummary {
    std::int32_t request = 0;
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
    std::array<RequestSummary, TestHost::requestRoom> requests{};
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

// One instance of the side under test at a time, made and ended through the
// test host; a GUI-side instance's list pin shows `listText`.
struct SweptInstance {
    SweptInstance(InstanceType side, const std::u16string& listText) : side(side), listText(listText) {}
    ~SweptInstance() {
        if (alive()) {
            end();
        }
    }
    SweptInstance(const SweptInstance&) = delete;
    SweptInstance& operator=(const SweptInstance&) = delete;

    // Ends the live instance, if any, then asks for a new one; true when a
    // record came back.
    bool create() {
        if (alive()) {
            end();
        }
        record = host.create(side, 0x1234);
        if (record != nullptr && side == InstanceType::gui) {
            host.guiPin(record, listPin).showText(listText);
        }
        return record != nullptr;
    }
    std::int32_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr) {
        return host.dispatch(record, opcode, index, value, pointer);
    }
    // Opcode 1; the record was part of the instance, so it is gone with it.
    std::int32_t end() { return host.end(std::exchange(record, nullptr)); }
    bool alive() const noexcept { return record != nullptr; }
    // The instance's address as its record names it.
    const void* instanceAddress() const noexcept {
        return side == InstanceType::processing ? static_cast<SEModuleRecord*>(record)->instance
                                                : static_cast<SEGUIRecord*>(record)->instance;
    }

    TestHost host{&getModuleProperties, &makeModule};
    InstanceType side;
    const std::u16string& listText;
    void* record = nullptr;
};

Outcome observe(const SweptInstance& swept, std::int64_t result) {
    Outcome outcome;
    outcome.result = result;
    const auto& log = swept.host.keptRequests();
    outcome.requestCount = std::min(log.size(), outcome.requests.size());
    for (std::size_t i = 0; i < outcome.requestCount; ++i) {
        const host::HostRequest& request = log[i];
        outcome.requests[i] = {request.request, request.index, request.value,
                               std::bit_cast<std::uint32_t>(request.number), request.pointer != nullptr};
    }
    outcome.instanceAlive = swept.alive();
    return outcome;
}

std::vector<RequestSummary> writesOf(const Outcome& outcome, InstanceType side) {
    std::vector<RequestSummary> writes;
    if (side != InstanceType::gui) {
        return writes;
    }
    for (std::size_t i = 0; i < outcome.requestCount; ++i) {
        if (outcome.requests[i].request == guiSetValue) {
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
        text += (i ? " " : "") + std::to_string(r.request) + "(" + std::to_string(r.index) + "," +
                std::to_string(r.value) + "," + std::to_string(std::bit_cast<float>(r.floatBits)) + ")";
    }
    return text + "]" + (outcome.instanceAlive ? ", instance alive" : "");
}

// One operation of the table. The host answers a pin count of 2 and shows
// `listText` on a GUI-side instance's list pin; `setUp` shapes the host
// further before anything is counted; `prepare` brings a new instance to the
// state the operation needs; `run` is the call that is swept, and must
// allocate nothing of the test's own.
struct SweptOperation {
    std::string name{};
    InstanceType side{};
    std::u16string listText{};
    std::function<void(TestHost&)> setUp{};
    std::function<void(SweptInstance&)> prepare{};
    std::function<Outcome(SweptInstance&)> run{};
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
    void shapeHost(TestHost& host) const {
        host.setAnswers({.pinCount = 2});
        if (operation.setUp) {
            operation.setUp(host);
        }
    }

    void bringUp(SweptInstance& swept) const {
        if (!operation.createsInstance) {
            ASSERT_TRUE(swept.create()) << operation.name << ": makeModule refused without a failure";
            if (operation.prepare) {
                operation.prepare(swept);
            }
        }
        swept.host.clearKeptRequests();
    }

    Outcome runClean() const {
        SweptInstance swept(operation.side, operation.listText);
        shapeHost(swept.host);
        const std::int64_t start = allocationCounts().live();
        bringUp(swept);
        const Outcome reference = operation.run(swept);
        if (operation.cleanWrites) {
            EXPECT_EQ(writesOf(reference, operation.side).size(), *operation.cleanWrites)
                << operation.name << ": the clean call's pin writes\n"
                << describe(reference);
        }
        if (swept.alive()) {
            swept.end();
        }
        EXPECT_EQ(allocationCounts().live(), start) << operation.name << ": the clean call leaks";
        return reference;
    }

    // Runs once with the k-th allocation failing; false when the run never
    // reached it, which ends the sweep.
    bool runFailing(int k, bool persistent, const Outcome& reference) const {
        const std::string where =
            operation.name + (persistent ? ", failing from allocation " : ", failing allocation ") + std::to_string(k);
        SweptInstance swept(operation.side, operation.listText);
        shapeHost(swept.host);
        const std::int64_t start = allocationCounts().live();
        bool reached = false;
        {
            bringUp(swept);
            const std::int64_t failuresBefore = allocationCounts().failures;
            failAllocation(k, persistent);
            bool escaped = false;
            Outcome failed;
            try {
                failed = operation.run(swept);
            } catch (...) {
                escaped = true;
            }
            clearAllocationFailure();
            reached = allocationCounts().failures > failuresBefore;

            EXPECT_FALSE(escaped) << where << ": an exception left the library";
            EXPECT_EQ(swept.host.requestsNotKept(), 0u) << where << ": the requests outgrew the room kept for them";
            if (!reached) {
                EXPECT_EQ(failed, reference) << where << ": a run without a failure differs from the clean call\n"
                                             << describe(failed) << "\n"
                                             << describe(reference);
            } else {
                expectContained(failed, reference, where);
                expectUsableAfterwards(swept, reference, where);
            }
            if (swept.alive()) {
                swept.end();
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
                << where << ": a pin write the clean call does not make\n"
                << describe(failed);
        } else {
            EXPECT_TRUE(failedWrites.empty()) << where << ": a handler that ran out of memory wrote a pin\n"
                                              << describe(failed);
        }
        if (operation.createsInstance) {
            EXPECT_FALSE(failed.instanceAlive) << where << ": no memory, yet an instance was made";
        }
    }

    // The same call without a failure behaves as the clean call did.
    void expectUsableAfterwards(SweptInstance& swept, const Outcome& reference, const std::string& where) const {
        if (!swept.alive() && !operation.createsInstance) {
            bringUp(swept);
        }
        swept.host.clearKeptRequests();
        const Outcome again = operation.run(swept);
        EXPECT_EQ(again, reference) << where
                                    << ": the call after the failure misbehaves\nagain:     " << describe(again)
                                    << "\nreference: " << describe(reference);
    }

    const SweptOperation& operation;
};

// --- The table of operations -------------------------------------------------

Outcome runMakeModule(SweptInstance& swept) {
    const bool made = swept.create();
    std::uint32_t magic = 0;
    if (made) {
        std::memcpy(&magic, swept.record, sizeof magic);
    }
    return observe(swept, magic);
}

Outcome runEnd(SweptInstance& swept) { return observe(swept, swept.end()); }

Outcome runOpen(SweptInstance& swept) { return observe(swept, swept.dispatch(codeNumber(ProcessingOpcode::open))); }

std::function<Outcome(SweptInstance&)> runPinProperties(std::int32_t pin) {
    return [pin](SweptInstance& swept) {
        PinProperties declaration;
        std::memset(&declaration, 0xA5, sizeof declaration);
        const std::int32_t answer =
            swept.dispatch(codeNumber(ProcessingOpcode::getPinProperties), pin, 0, &declaration);
        Outcome outcome = observe(swept, answer);
        std::memcpy(outcome.written.data(), &declaration, std::min(sizeof declaration, outcome.written.size()));
        return outcome;
    };
}

// Opcode 13's record names the instance's own process function; the sweep
// compares its place within the instance, which is the same in every instance.
Outcome runProcessFunctionInfo(SweptInstance& swept) {
    const std::int32_t answer = swept.dispatch(codeNumber(ProcessingOpcode::processFunctionInfo));
    const auto* info =
        reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(answer)));
    Outcome outcome = observe(swept, info != nullptr ? 1 : 0);
    if (info != nullptr) {
        const std::array<std::int64_t, 4> words{
            info->one, info->functionRefSize,
            static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(info->function) -
                                      reinterpret_cast<std::uintptr_t>(swept.instanceAddress())),
            info->zero};
        std::memcpy(outcome.written.data(), words.data(), sizeof words);
    }
    return outcome;
}

std::function<Outcome(SweptInstance&)> runPinChanged(std::int32_t pin) {
    return [pin](SweptInstance& swept) {
        // Every run starts from the same pin values, whatever the last one wrote.
        swept.host.guiPin(swept.record, positionPin).setFloat(0.5f);
        swept.host.guiPin(swept.record, listPin).setInt(2);
        return observe(swept, swept.dispatch(guiPinChanged, pin));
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
    table.push_back({.name = "makeModule_processing",
                     .side = processing,
                     .run = runMakeModule,
                     .createsInstance = true,
                     .failedResult = 0});
    table.push_back(
        {.name = "makeModule_gui", .side = gui, .run = runMakeModule, .createsInstance = true, .failedResult = 0});

    for (std::int32_t count = 0; count <= 5; ++count) {
        table.push_back({.name = "processing_opcode0_host_count_" + std::to_string(count),
                         .side = processing,
                         .setUp = [count](TestHost& host) { host.setAnswers({.pinCount = count}); },
                         .run = runOpen});
    }
    const auto open = [](SweptInstance& swept) { swept.dispatch(codeNumber(ProcessingOpcode::open)); };
    for (std::int32_t pin = -1; pin <= 2; ++pin) {
        table.push_back({.name = "processing_opcode6_pin_" + std::string(pin < 0 ? "minus1" : std::to_string(pin)),
                         .side = processing,
                         .prepare = open,
                         .run = runPinProperties(pin)});
    }
    table.push_back(
        {.name = "processing_opcode13", .side = processing, .prepare = open, .run = runProcessFunctionInfo});
    table.push_back({.name = "processing_opcode1_after_open",
                     .side = processing,
                     .setUp = [](TestHost& host) { host.setAnswers({.pinCount = 5}); },
                     .prepare = open,
                     .run = runEnd});

    for (const ListShape& shape : listShapes()) {
        for (std::int32_t pin = 0; pin <= 1; ++pin) {
            table.push_back({.name = "gui_opcode7_pin" + std::to_string(pin) + "_" + shape.name,
                             .side = gui,
                             .listText = shape.text,
                             .run = runPinChanged(pin),
                             .cleanWrites = shape.text.empty() ? 0u : 1u});
        }
    }
    for (std::int32_t pin = 0; pin <= 1; ++pin) {
        table.push_back({.name = "gui_opcode7_pin" + std::to_string(pin) + "_long_list_reported_back_at_once",
                         .side = gui,
                         .listText = u"Sine,Square,Triangle,Sawtooth,Noise",
                         .setUp = [](TestHost& host) { host.setAnswers({.pinCount = 2, .reportBack = true}); },
                         .run = runPinChanged(pin),
                         .writeMayPrecedeFailure = true,
                         .cleanWrites = 1});
    }
    table.push_back({.name = "gui_opcode1_after_pin_change",
                     .side = gui,
                     .listText = u"Sine,Square,Triangle,Sawtooth,Noise",
                     .prepare = [](SweptInstance& swept) { swept.dispatch(guiPinChanged, 1); },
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
