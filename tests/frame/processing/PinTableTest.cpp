#include "frame/processing/SEModule_base.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::AllocationScope;
using test::TestHost;
using Request = host::HostRequest;
using enum ProcessingRequest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int32_t gui = pinFlagGui;
constexpr std::int32_t process = pinFlagProcess;
constexpr std::int32_t repeat = pinFlagRepeat;

// One declaration of the test module; `moduleVariable` makes it name a
// variable of the module's own (one per declaration).
struct Declaration {
    std::int32_t datatype;
    std::int32_t flags;
    bool moduleVariable = false;
};

// Declares its pins from a table and logs the index of every declaration the
// frame reads, and whether the record it was handed had been cleared.
class DeclaringModule : public SEModule_base {
public:
    DeclaringModule(HostCallback callback, std::vector<Declaration> declarations)
        : SEModule_base(callback, 0), declarations(std::move(declarations)) {
        // Room for the log is taken up front, so recording a read needs no memory inside the
        // scopes that count allocations or make the next one fail.
        reads.reserve(64);
    }

    bool getPinProperties(std::int32_t index, PinProperties* properties) override {
        // Logged before the range check, so the read that answers false and ends the walk appears
        // as well.
        reads.push_back(index);
        const PinProperties cleared{};
        recordsCleared = recordsCleared && std::memcmp(properties, &cleared, sizeof cleared) == 0;
        if (index < 0 || index >= static_cast<std::int32_t>(declarations.size())) {
            return false;
        }
        const Declaration& declaration = declarations[static_cast<std::size_t>(index)];
        properties->datatype = declaration.datatype;
        properties->flags = declaration.flags | 0x10000; // a bit of the host's, which the frame ignores
        if (declaration.moduleVariable) {
            properties->variableAddress = &variables[static_cast<std::size_t>(index)];
        }
        return true;
    }

    std::vector<Declaration> declarations;
    std::array<std::uint32_t, 8> variables{};
    std::vector<std::int32_t> reads;
    bool recordsCleared = true;
};

// The test host answering `count` pin slots and request 7 with 0x700 plus the
// pin's index.
struct PinCountHost : TestHost {
    explicit PinCountHost(std::int32_t count) {
        setAnswers({.pinCount = count});
        answer(pinInitialValue, [](const Request& request) { return 0x700 + request.index; });
    }

    // Runs `action` inside the first request `code` from now on, before the
    // host answers it, and inside no later one: `calledInside` tells whether
    // it ran.
    void callOnceInside(ProcessingRequest code, std::function<void()> action) {
        calledInside = false;
        setBeforeAnswer([this, code, action = std::move(action)](const Request& request) {
            if (request.request == codeNumber(code) && !calledInside) {
                calledInside = true;
                action();
            }
        });
    }

    // A module of the test's own on this host.
    template <typename Module>
    Module& adopted(Module& module) {
        adopt(module.hostRecord(), host::Side::processing);
        return module;
    }

    bool calledInside = false;
};

std::int32_t openThroughDispatcher(SEModule_base& module) {
    return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(ProcessingOpcode::open), 0, 0, nullptr,
                                           0.0f);
}

std::int32_t endThroughDispatcher(SEModule_base& module) {
    return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(ProcessingOpcode::close), 0, 0, nullptr,
                                           0.0f);
}

// With own the pin's variable is its own storage, with module it is a variable the declaration
// named, and with none the address is null.
enum class Variable { own, module, none };

// What a slot holds after open: `declaration` names the module variable when
// `variable` is Variable::module.
struct Slot {
    std::int32_t datatype;
    Variable variable;
    std::size_t declaration = 0;
};

// What a slot looks like when no declaration reaches it. It stands ahead of openCases because that
// table copies it while being initialised.
const Slot unset{SEPin::noDatatype, Variable::none};

struct OpenCase {
    std::string name;
    std::vector<Declaration> declarations;
    std::int32_t count;
    std::vector<std::int32_t> reads;
    std::vector<Slot> slots; // one per table slot; empty when no table is made
    // Slots that ask the host for an initial value, in the order the requests go out.
    std::vector<std::int32_t> request7Indices;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

// The walk reads declarations from 0 until one answers false or finds no free slot, then reads the
// one before the stopping index again, unless it stopped at 0, to see whether it repeats. With two
// declarations and 5 slots the reads are 0, 1, 2 (false) and 1; that last declaration repeats, so
// slots 2 to 4 are filled from it. A full table still costs one read: count 2 with four
// declarations reads 0, 1 and 2, then goes back to 1. A gui flag without process takes no slot and
// cancels repeat.
const std::vector<OpenCase> openCases = {
    {"GuiPinsWithCount0MakeNoTableAndReadOnlyDeclaration0", {{6, gui}, {0, gui}}, 0, {0}, {}, {}},
    {"GuiPinsWithCount2LeaveBothSlotsUnset", {{6, gui}, {0, gui}}, 2, {0, 1, 2, 1}, {unset, unset}, {}},
    {"RepeatOfTheLastDeclarationFillsTheFreeSlots",
     {{6, 0}, {8, repeat}},
     5,
     {0, 1, 2, 1},
     {{6, Variable::own}, {8, Variable::own}, {8, Variable::own}, {8, Variable::own}, {8, Variable::own}},
     {}},
    {"GuiAloneTakesNoIndexButGuiWithProcessDoes",
     {{6, gui}, {6, gui | process}, {4, 0}},
     2,
     {0, 1, 2, 3, 2},
     {{6, Variable::own}, {4, Variable::own}},
     {}},
    {"OnlyTheLastDeclarationsRepeatCounts",
     {{6, repeat}, {0, gui}},
     4,
     {0, 1, 2, 1},
     {{6, Variable::own}, unset, unset, unset},
     {}},
    {"RepeatWithGuiAndProcessFills",
     {{8, repeat | gui | process}},
     3,
     {0, 1, 0},
     {{8, Variable::own}, {8, Variable::own}, {8, Variable::own}},
     {}},
    {"RepeatOnAGuiOnlyLastDeclarationFillsNothing",
     {{6, 0}, {8, repeat | gui}},
     3,
     {0, 1, 2, 1},
     {{6, Variable::own}, unset, unset},
     {}},
    {"AFullTableStopsTheWalkBeforeLaterDeclarations",
     {{8, 0}, {6, 0}, {4, 0}, {0, 0}},
     2,
     {0, 1, 2, 1},
     {{8, Variable::own}, {6, Variable::own}},
     {}},
    {"AFullTableReReadsTheLastDeclarationThatWasWalked",
     {{8, repeat}, {6, repeat}},
     1,
     {0, 1, 0},
     {{8, Variable::own}},
     {}},
    {"NegativeCountMakesNoTable", {{6, 0}}, -1, {0}, {}, {}},
    {"NoDeclarationsLeaveEverySlotUnset", {}, 3, {0}, {unset, unset, unset}, {}},
    {"Datatype5PinsAskTheHostFillersIncluded",
     {{5, repeat}},
     3,
     {0, 1, 0},
     {{5, Variable::own}, {5, Variable::own}, {5, Variable::own}},
     {0, 1, 2}},
    {"ModuleVariablesAreKeptAndFillersUseTheirOwnStorage",
     {{0, 0, true}, {5, repeat, true}},
     4,
     {0, 1, 2, 1},
     {{0, Variable::module, 0}, {5, Variable::module, 1}, {5, Variable::own}, {5, Variable::own}},
     {2, 3}},
    {"DatatypesOutsideTheStorageTableHaveNoVariable",
     {{3, 0}, {9, 0}, {-4, repeat}},
     4,
     {0, 1, 2, 3, 2},
     {{3, Variable::none}, {9, Variable::none}, {-4, Variable::none}, {-4, Variable::none}},
     {}},
};

class OpenWalk : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenWalk, BuildsTheTableTheDeclarationsDescribe) {
    const OpenCase& c = GetParam();
    PinCountHost host(c.count);
    auto& module = host.adopted(*new DeclaringModule(TestHost::requestFunction(), c.declarations));

    EXPECT_EQ(openThroughDispatcher(module), 0);

    EXPECT_THAT(module.reads, ElementsAreArray(c.reads));
    EXPECT_TRUE(module.recordsCleared);
    ASSERT_EQ(module.getPinCount(), static_cast<std::int32_t>(c.slots.size()));
    for (std::int32_t slot = 0; slot < module.getPinCount(); ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const Slot& expected = c.slots[static_cast<std::size_t>(slot)];
        const SEPin& pin = *module.pinAt(slot);
        EXPECT_EQ(&pin, module.pinAt(0) + slot) << "the table is one block";
        EXPECT_EQ(pin.getOwner(), &module);
        EXPECT_EQ(pin.getIndex(), slot);
        EXPECT_EQ(pin.getStatus(), 0);
        EXPECT_EQ(pin.getDatatype(), expected.datatype);
        switch (expected.variable) {
        case Variable::own: {
            EXPECT_EQ(pin.getVariableAddress(), pin.getStorageAddress());
            const std::uint32_t value = expected.datatype == 5 ? static_cast<std::uint32_t>(0x700 + slot) : 0u;
            EXPECT_EQ(pin.getStorage(), value);
            break;
        }
        case Variable::module:
            EXPECT_EQ(pin.getVariableAddress(), &module.variables[expected.declaration]);
            EXPECT_EQ(pin.getStorage(), 0u);
            break;
        case Variable::none:
            EXPECT_EQ(pin.getVariableAddress(), nullptr);
            EXPECT_EQ(pin.getStorage(), 0u);
            break;
        }
    }

    const std::vector<Request>& requests = host.keptRequests();
    ASSERT_EQ(requests.size(), 1 + c.request7Indices.size());
    EXPECT_EQ(requests[0].request, codeNumber(pinCount));
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].pointer, nullptr);
    for (std::size_t sent = 0; sent < c.request7Indices.size(); ++sent) {
        const Request& request = requests[1 + sent];
        EXPECT_EQ(request.request, codeNumber(pinInitialValue)) << "request " << 1 + sent;
        EXPECT_EQ(request.index, c.request7Indices[sent]) << "request " << 1 + sent;
        EXPECT_EQ(request.value, 0);
        EXPECT_EQ(request.pointer, nullptr);
        EXPECT_EQ(request.record, module.hostRecord());
    }

    EXPECT_EQ(endThroughDispatcher(module), 1);
}

INSTANTIATE_TEST_SUITE_P(Declarations, OpenWalk, ::testing::ValuesIn(openCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// With no callback the count is taken as 0, so no slot can be filled despite the repeat flag.
// Declaration 0 is still read once, as it is for the counts 0 and -1 above.
TEST(PinTable, WithoutARequestFunctionThereAreNoPins) {
    auto& module = *new DeclaringModule(nullptr, {{8, repeat}});
    EXPECT_EQ(openThroughDispatcher(module), 0);
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_THAT(module.reads, ElementsAre(0));
    EXPECT_EQ(endThroughDispatcher(module), 1);
}

TEST(PinTable, QueryPinClearsAllOfTheRecordEvenWhenTheModuleAnswersFalse) {
    SEModule_base module(nullptr, 0);
    PinProperties record;
    // A pattern in every byte, padding included, lets the comparison over the full size show up
    // anything not cleared, which checks of the members would miss.
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_FALSE(module.queryPin(0, &record));
    const std::array<unsigned char, sizeof(PinProperties)> zeros{};
    EXPECT_EQ(std::memcmp(&record, zeros.data(), zeros.size()), 0);
}

TEST(PinTable, ASecondOpenReleasesTheOldTableAndKeepsNoStalePin) {
    PinCountHost host(4);
    auto& module = host.adopted(*new DeclaringModule(TestHost::requestFunction(), {{8, repeat}}));
    openThroughDispatcher(module);
    ASSERT_EQ(module.getPinCount(), 4);

    // The second open finds other declarations and a smaller count.
    module.declarations = {{6, gui}};
    host.setAnswers({.pinCount = 3});
    {
        AllocationScope allocations;
        openThroughDispatcher(module);
        EXPECT_EQ(allocations.allocations(), 1) << "one new table";
        EXPECT_EQ(allocations.frees(), 1) << "the old table";
    }
    ASSERT_EQ(module.getPinCount(), 3);
    for (std::int32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(module.pinAt(slot)->getDatatype(), SEPin::noDatatype) << "slot " << slot;
        EXPECT_EQ(module.pinAt(slot)->getVariableAddress(), nullptr) << "slot " << slot;
    }

    // A count of 0 on a third open leaves no table at all.
    host.setAnswers({.pinCount = 0});
    {
        AllocationScope allocations;
        openThroughDispatcher(module);
        EXPECT_EQ(allocations.frees(), 1);
        EXPECT_EQ(allocations.live(), -1);
    }
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_EQ(endThroughDispatcher(module), 1);
}

TEST(PinTable, EndingTheInstanceReleasesTheTable) {
    PinCountHost host(3);
    // Opened before the module is made, so a live count of 0 at the end covers the instance as
    // well as its table.
    AllocationScope allocations;
    auto& module = host.adopted(*new DeclaringModule(TestHost::requestFunction(), {{6, 0}, {8, repeat}}));
    openThroughDispatcher(module);
    ASSERT_EQ(module.getPinCount(), 3);
    const std::size_t requestsAfterOpen = host.keptRequests().size();
    EXPECT_EQ(endThroughDispatcher(module), 1);
    EXPECT_EQ(allocations.live(), 0);
    EXPECT_EQ(host.keptRequests().size(), requestsAfterOpen) << "ending sends no request";
}

TEST(PinTable, ATableThatCannotBeAllocatedStopsTheSetUp) {
    PinCountHost host(3);
    auto& module = host.adopted(*new DeclaringModule(TestHost::requestFunction(), {{8, repeat}}));
    {
        AllocationScope allocations;
        // The next allocation is the table's, and it fails. Open still answers 0, and the pin
        // count stays 0 instead of the 3 the host gave, so that count and table agree.
        test::failAllocation(1);
        EXPECT_EQ(openThroughDispatcher(module), 0);
        EXPECT_EQ(allocations.failures(), 1);
        EXPECT_EQ(allocations.live(), 0);
    }
    EXPECT_EQ(module.getPinCount(), 0);
    // Differs from a count of 0, where declaration 0 is read once: here the set-up stops before
    // the walk.
    EXPECT_TRUE(module.reads.empty()) << "no declaration is walked without a table";
    EXPECT_THAT(host.processingRequestCodes(), ElementsAre(pinCount));

    // The instance still works: a later open with memory to spare builds the table.
    openThroughDispatcher(module);
    EXPECT_EQ(module.getPinCount(), 3);
    EXPECT_EQ(endThroughDispatcher(module), 1);
}

TEST(PinTable, ACountWhoseTableSizeCannotBeRepresentedMakesNoTable) {
    if (sizeof(void*) != 4) {
        GTEST_SKIP() << "the counts are unrepresentable only in a 32-bit address space";
    }
    // 0x10000000 is 2^28, so at 16 bytes or more a pin the table needs at least 2^32 bytes, more
    // than a 32-bit size can express. A product that wrapped round would ask for a block too small
    // for the count.
    for (const std::int32_t count : {0x7FFFFFFF, 0x10000000}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        PinCountHost host(count);
        AllocationScope allocations;
        auto& module = host.adopted(*new DeclaringModule(TestHost::requestFunction(), {{8, repeat}}));
        EXPECT_EQ(openThroughDispatcher(module), 0);
        EXPECT_EQ(module.getPinCount(), 0);
        EXPECT_THAT(module.reads, ElementsAre()) << "no declaration is walked without a table";
        EXPECT_EQ(endThroughDispatcher(module), 1);
        EXPECT_EQ(allocations.live(), 0);
    }
}

// --- The host calling back into the instance while it opens -----------------

// Logs what the event handler reaches, besides declaring its pins.
class ObservingModule : public DeclaringModule {
public:
    using DeclaringModule::DeclaringModule;

    // Index and status are copied, since a kept pin pointer would dangle once a further open
    // replaces the table.
    void pinStatusChanged(SEPin* pin) override { statusReports.push_back({pin->getIndex(), pin->getStatus()}); }
    void moduleEvent2(std::int32_t stamp, std::int32_t, std::int16_t) override { event2Stamps.push_back(stamp); }
    static void ZINTREL_CALL notePostedCall(SEModule_base& instance) {
        ++static_cast<ObservingModule&>(instance).postedCalls;
    }

    struct StatusReport {
        std::int32_t index;
        std::int32_t status;
        bool operator==(const StatusReport&) const = default;
    };
    std::vector<StatusReport> statusReports;
    std::vector<std::int32_t> event2Stamps;
    int postedCalls = 0;
};

void deliver(SEModule_base& module, std::int32_t type, std::int32_t intData, std::intptr_t target) {
    ModuleEvent event{7, type, intData, 0, target, 0};
    module.hostRecord()->eventDispatcher(module.hostRecord()->instance, &event);
}

// How memory behaves when a table is made: no failure, one failed allocation, or failure from that
// one on until it is cleared.
enum class Exhaustion { none, once, fromThenOn };

// The host opens the instance again from inside the pin count request of the
// first open and answers that nested open first, then the outer one.
struct NestedOpenCase {
    std::string name;
    std::int32_t nestedCount;
    Exhaustion nestedTable;
    std::int32_t outerCount;
    Exhaustion outerTable;
    std::int32_t pinsAfterwards;
};

void PrintTo(const NestedOpenCase& c, std::ostream* out) { *out << c.name; }

// The outer open has the last word in each case, even when it ends with nothing: the four-pin
// nested table is gone whether the outer count is 0, cannot be represented or meets an allocation
// failure, and 0 pins remain. In the last case the nested failure is over by the time the outer
// open makes its 2 pins.
const std::vector<NestedOpenCase> nestedOpenCases = {
    {"OuterCountReplacesTheNestedTable", 4, Exhaustion::none, 2, Exhaustion::none, 2},
    {"OuterCountWhoseTableCannotBeRepresented", 4, Exhaustion::none, 0x7FFFFFFF, Exhaustion::none, 0},
    {"OuterTableAllocationFails", 4, Exhaustion::none, 3, Exhaustion::once, 0},
    {"AllocationsFailFromTheOuterTableOn", 4, Exhaustion::none, 3, Exhaustion::fromThenOn, 0},
    {"OuterCountOfZeroAfterANestedTable", 4, Exhaustion::none, 0, Exhaustion::none, 0},
    {"NestedTableAllocationFails", 4, Exhaustion::once, 2, Exhaustion::none, 2},
};

void armExhaustion(Exhaustion exhaustion) {
    if (exhaustion != Exhaustion::none) {
        test::failAllocation(1, exhaustion == Exhaustion::fromThenOn);
    }
}

class NestedOpen : public ::testing::TestWithParam<NestedOpenCase> {};

TEST_P(NestedOpen, CountAndTableAlwaysAgree) {
    const NestedOpenCase& c = GetParam();
    PinCountHost host(c.outerCount);
    AllocationScope allocations;
    auto& module = host.adopted(*new ObservingModule(TestHost::requestFunction(), {{8, repeat}}));
    host.callOnceInside(pinCount, [&] {
        host.setAnswers({.pinCount = c.nestedCount});
        armExhaustion(c.nestedTable);
        openThroughDispatcher(module);
        test::clearAllocationFailure();
        // The outer open's count, and the memory its table finds.
        host.setAnswers({.pinCount = c.outerCount});
        armExhaustion(c.outerTable);
    });

    EXPECT_EQ(openThroughDispatcher(module), 0);
    test::clearAllocationFailure();
    host.setBeforeAnswer(nullptr);

    ASSERT_TRUE(host.calledInside);
    ASSERT_EQ(module.getPinCount(), c.pinsAfterwards);
    for (std::int32_t slot = 0; slot < module.getPinCount(); ++slot) {
        EXPECT_EQ(module.pinAt(slot)->getDatatype(), 8) << "slot " << slot << " is the outer open's";
    }
    // A pin status event for pin 1 reaches a pin only where the table has one.
    deliver(module, 0, 2, 1);
    EXPECT_EQ(module.statusReports.size(), c.pinsAfterwards > 1 ? 1u : 0u);

    // The instance recovers: a plain open builds the table the count asks for.
    host.setAnswers({.pinCount = 3});
    openThroughDispatcher(module);
    EXPECT_EQ(module.getPinCount(), 3);
    EXPECT_EQ(endThroughDispatcher(module), 1);
    EXPECT_EQ(allocations.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(PinCountRequest, NestedOpen, ::testing::ValuesIn(nestedOpenCases),
                         [](const ::testing::TestParamInfo<NestedOpenCase>& info) { return info.param.name; });

// A nested open from inside request 7, while the outer open sets up a pin,
// replaces the table under it: the nested open's table stands, and the outer
// open neither writes into the old one nor sets up slots the new one lacks.
TEST(NestedOpen, FromInsideRequest7LeavesTheNestedTable) {
    PinCountHost host(3);
    AllocationScope allocations;
    auto& module = host.adopted(*new ObservingModule(TestHost::requestFunction(), {{5, repeat}}));
    host.callOnceInside(pinInitialValue, [&] {
        host.setAnswers({.pinCount = 1});
        openThroughDispatcher(module);
    });

    EXPECT_EQ(openThroughDispatcher(module), 0);
    host.setBeforeAnswer(nullptr);

    ASSERT_EQ(module.getPinCount(), 1);
    EXPECT_EQ(module.pinAt(0)->getDatatype(), 5);
    EXPECT_EQ(module.pinAt(0)->getStorage(), 0x700u);
    EXPECT_EQ(module.pinAt(0)->getVariableAddress(), module.pinAt(0)->getStorageAddress());
    // Outer 14 and 7 for slot 0; nested 14 and 7 for its slot 0; nothing after.
    EXPECT_THAT(host.processingRequestCodes(), ElementsAre(pinCount, pinInitialValue, pinCount, pinInitialValue));
    EXPECT_EQ(endThroughDispatcher(module), 1);
    EXPECT_EQ(allocations.live(), 0);
}

// Host calls other than a nested open, made from inside the requests of open,
// act as they would at any other time and leave the table as a plain open
// builds it.
struct ReentryCase {
    std::string name;
    ProcessingRequest duringRequest; // pinCount (no table yet) or pinInitialValue (slot 0 being set up)
    // Runs inside the request, whereas expectEffect runs after open has returned and the table is
    // complete.
    std::function<void(ObservingModule&)> call;
    std::function<void(ObservingModule&)> expectEffect;
};

void PrintTo(const ReentryCase& c, std::ostream* out) { *out << c.name; }

std::vector<ReentryCase> reentryCases() {
    std::vector<ReentryCase> cases;
    for (const ProcessingRequest request : {pinCount, pinInitialValue}) {
        const std::string where = request == pinCount ? "DuringPinCount" : "DuringRequest7";
        cases.push_back({"Opcode6" + where, request,
                         [](ObservingModule& module) {
                             PinProperties declaration{};
                             EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(),
                                                                       codeNumber(ProcessingOpcode::getPinProperties),
                                                                       0, 0, &declaration, 0.0f),
                                       1);
                             EXPECT_EQ(declaration.datatype, 5);
                         },
                         [](ObservingModule&) {}});
        cases.push_back({"PinStatusEvent" + where, request, [](ObservingModule& module) { deliver(module, 0, 3, 0); },
                         [request](ObservingModule& module) {
                             // Before the table exists no pin can be reported;
                             // a pin being set up keeps the status reported.
                             const std::vector<ObservingModule::StatusReport> expected =
                                 request == pinCount ? std::vector<ObservingModule::StatusReport>{}
                                                     : std::vector<ObservingModule::StatusReport>{{0, 3}};
                             EXPECT_EQ(module.statusReports, expected);
                             EXPECT_EQ(module.pinAt(0)->getStatus(), request == pinCount ? 0 : 3);
                         }});
        cases.push_back({"Event2" + where, request, [](ObservingModule& module) { deliver(module, 2, 0, 0); },
                         [](ObservingModule& module) { EXPECT_THAT(module.event2Stamps, ElementsAre(7)); }});
        cases.push_back({"PostedCall" + where, request,
                         [](ObservingModule& module) {
                             const FunctionRef call = SEModule_base::referenceTo(&ObservingModule::notePostedCall);
                             deliver(module, 21, 0, static_cast<std::intptr_t>(call.code));
                         },
                         [](ObservingModule& module) { EXPECT_EQ(module.postedCalls, 1); }});
        cases.push_back({"EventOfAnotherType" + where, request,
                         [](ObservingModule& module) { deliver(module, 9, 3, 0); },
                         [](ObservingModule& module) {
                             EXPECT_TRUE(module.statusReports.empty());
                             EXPECT_TRUE(module.event2Stamps.empty());
                             EXPECT_EQ(module.postedCalls, 0);
                         }});
    }
    return cases;
}

class ReentryDuringOpen : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(ReentryDuringOpen, ActsAndLeavesTheTableAsAPlainOpenBuildsIt) {
    const ReentryCase& c = GetParam();
    PinCountHost host(3);
    // Only slot 0 has datatype 5, so it alone sends request 7, and a call made during that request
    // meets slot 0 half set up; slots 1 and 2 have datatype 8 and ask nothing.
    auto& module = host.adopted(*new ObservingModule(TestHost::requestFunction(), {{5, 0}, {8, repeat}}));
    host.callOnceInside(c.duringRequest, [&] { c.call(module); });

    EXPECT_EQ(openThroughDispatcher(module), 0);
    host.setBeforeAnswer(nullptr);

    ASSERT_TRUE(host.calledInside);
    // Fatal, since expectEffect may read pin 0.
    ASSERT_EQ(module.getPinCount(), 3);
    c.expectEffect(module);
    EXPECT_EQ(module.pinAt(0)->getDatatype(), 5);
    EXPECT_EQ(module.pinAt(0)->getStorage(), 0x700u);
    for (std::int32_t slot = 1; slot < 3; ++slot) {
        EXPECT_EQ(module.pinAt(slot)->getDatatype(), 8) << "slot " << slot;
    }
    EXPECT_EQ(endThroughDispatcher(module), 1);
}

INSTANTIATE_TEST_SUITE_P(HostCalls, ReentryDuringOpen, ::testing::ValuesIn(reentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

} // namespace
} // namespace zintrel
