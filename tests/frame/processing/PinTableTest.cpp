#include "frame/processing/SEModule_base.h"

#include "support/CountingAllocator.h"
#include "support/RecordingHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::AllocationScope;
using test::RecordingHost;
using test::Request;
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
        reads.reserve(64);
    }

    bool getPinProperties(std::int32_t index, PinProperties* properties) override {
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

// A host that reports `count` pin slots and answers request 7 with 0x700 plus
// the pin's index.
class PinHost {
public:
    explicit PinHost(std::int32_t count) : count(count) {
        host.requests.reserve(64);
        host.answer = [this](const Request& request) {
            switch (request.opcode) {
            case 14:
                return this->count;
            case 7:
                return 0x700 + request.index;
            default:
                return 0;
            }
        };
    }
    RecordingHost host;
    std::int32_t count;
};

std::int32_t openThroughDispatcher(SEModule_base& module) {
    return module.hostRecord()->dispatcher(module.hostRecord(), 0, 0, 0, nullptr, 0.0f);
}

enum class Variable { own, module, none };

// What a slot holds after open: `declaration` names the module variable when
// `variable` is Variable::module.
struct Slot {
    std::int32_t datatype;
    Variable variable;
    std::size_t declaration = 0;
};

const Slot unset{SEPin::noDatatype, Variable::none};

struct OpenCase {
    std::string name;
    std::vector<Declaration> declarations;
    std::int32_t count;
    std::vector<std::int32_t> reads;
    std::vector<Slot> slots; // one per table slot; empty when no table is made
    std::vector<std::int32_t> request7Indices;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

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
    PinHost pinHost(c.count);
    auto& module = *new DeclaringModule(pinHost.host.callback(), c.declarations);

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

    const std::vector<Request>& requests = pinHost.host.requests;
    ASSERT_EQ(requests.size(), 1 + c.request7Indices.size());
    EXPECT_EQ(requests[0].opcode, 14);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].pointer, nullptr);
    for (std::size_t sent = 0; sent < c.request7Indices.size(); ++sent) {
        const Request& request = requests[1 + sent];
        EXPECT_EQ(request.opcode, 7) << "request " << 1 + sent;
        EXPECT_EQ(request.index, c.request7Indices[sent]) << "request " << 1 + sent;
        EXPECT_EQ(request.value, 0);
        EXPECT_EQ(request.pointer, nullptr);
        EXPECT_EQ(request.record, module.hostRecord());
    }

    EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
}

INSTANTIATE_TEST_SUITE_P(Declarations, OpenWalk, ::testing::ValuesIn(openCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(PinTable, WithoutARequestFunctionThereAreNoPins) {
    auto& module = *new DeclaringModule(nullptr, {{8, repeat}});
    EXPECT_EQ(openThroughDispatcher(module), 0);
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_THAT(module.reads, ElementsAre(0));
    EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
}

TEST(PinTable, QueryPinClearsAllOfTheRecordEvenWhenTheModuleAnswersFalse) {
    SEModule_base module(nullptr, 0);
    PinProperties record;
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_FALSE(module.queryPin(0, &record));
    const std::array<unsigned char, sizeof(PinProperties)> zeros{};
    EXPECT_EQ(std::memcmp(&record, zeros.data(), zeros.size()), 0);
}

TEST(PinTable, ASecondOpenReleasesTheOldTableAndKeepsNoStalePin) {
    PinHost pinHost(4);
    auto& module = *new DeclaringModule(pinHost.host.callback(), {{8, repeat}});
    openThroughDispatcher(module);
    ASSERT_EQ(module.getPinCount(), 4);

    // The second open finds other declarations and a smaller count.
    module.declarations = {{6, gui}};
    pinHost.count = 3;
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
    pinHost.count = 0;
    {
        AllocationScope allocations;
        openThroughDispatcher(module);
        EXPECT_EQ(allocations.frees(), 1);
        EXPECT_EQ(allocations.live(), -1);
    }
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
}

TEST(PinTable, EndingTheInstanceReleasesTheTable) {
    PinHost pinHost(3);
    AllocationScope allocations;
    auto& module = *new DeclaringModule(pinHost.host.callback(), {{6, 0}, {8, repeat}});
    openThroughDispatcher(module);
    ASSERT_EQ(module.getPinCount(), 3);
    const std::size_t requestsAfterOpen = pinHost.host.requests.size();
    EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(allocations.live(), 0);
    EXPECT_EQ(pinHost.host.requests.size(), requestsAfterOpen) << "ending sends no request";
}

TEST(PinTable, ATableThatCannotBeAllocatedStopsTheSetUp) {
    PinHost pinHost(3);
    auto& module = *new DeclaringModule(pinHost.host.callback(), {{8, repeat}});
    {
        AllocationScope allocations;
        test::failAllocation(1);
        EXPECT_EQ(openThroughDispatcher(module), 0);
        EXPECT_EQ(allocations.failures(), 1);
        EXPECT_EQ(allocations.live(), 0);
    }
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_TRUE(module.reads.empty()) << "no declaration is walked without a table";
    EXPECT_THAT(pinHost.host.opcodes(), ElementsAre(14));

    // The instance still works: a later open with memory to spare builds the table.
    openThroughDispatcher(module);
    EXPECT_EQ(module.getPinCount(), 3);
    EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
}

TEST(PinTable, ACountWhoseTableSizeCannotBeRepresentedMakesNoTable) {
    if (sizeof(void*) != 4) {
        GTEST_SKIP() << "the counts are unrepresentable only in a 32-bit address space";
    }
    for (const std::int32_t count : {0x7FFFFFFF, 0x10000000}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        PinHost pinHost(count);
        AllocationScope allocations;
        auto& module = *new DeclaringModule(pinHost.host.callback(), {{8, repeat}});
        EXPECT_EQ(openThroughDispatcher(module), 0);
        EXPECT_EQ(module.getPinCount(), 0);
        EXPECT_THAT(module.reads, ElementsAre()) << "no declaration is walked without a table";
        EXPECT_EQ(module.hostRecord()->dispatcher(module.hostRecord(), 1, 0, 0, nullptr, 0.0f), 1);
        EXPECT_EQ(allocations.live(), 0);
    }
}

} // namespace
} // namespace zintrel
