#include "frame/processing/SEModule_base.h"

#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::TestHost;
using Request = host::HostRequest;
using enum ProcessingRequest;

// A module with one declared pin of datatype 8 and no repeat, so that with a
// host count of 3 slot 0 is set up and slots 1 and 2 stay unset. It logs what
// the event handler calls.
class EventModule : public SEModule_base {
public:
    using SEModule_base::SEModule_base;

    bool getPinProperties(std::int32_t index, PinProperties* properties) override {
        if (index != 0) {
            return false;
        }
        properties->datatype = 8;
        return true;
    }

    // The status is copied during the call because a momentary status of 1 is back at 0 by the
    // time the dispatcher returns.
    void pinStatusChanged(SEPin* pin) override { statusReports.push_back({pin, pin->getStatus()}); }

    void moduleEvent2(std::int32_t stamp, std::int32_t intData, std::int16_t intData2) override {
        event2Calls.push_back({stamp, intData, intData2});
    }

    // The operation that posted calls run; it notes the instance it ran on.
    static void ZINTREL_CALL countPostedCall(SEModule_base& instance) {
        // The cast holds because the tests deliver this call only to an EventModule; the plain
        // SEModule_base further down merely posts it, with no host to bring it back.
        auto& module = static_cast<EventModule&>(instance);
        module.postedCallInstances.push_back(&module);
    }

    struct StatusReport {
        SEPin* pin;
        std::int32_t statusSeen;
    };
    struct Event2Call {
        std::int32_t stamp;
        std::int32_t intData;
        std::int16_t intData2;
    };
    std::vector<StatusReport> statusReports;
    std::vector<Event2Call> event2Calls;
    std::vector<EventModule*> postedCallInstances;
};

constexpr std::int32_t hostPinCount = 3;

class EventsTest : public ::testing::Test {
protected:
    EventsTest() {
        host.adopt(module.hostRecord(), host::Side::processing);
        host.setAnswers({.pinCount = hostPinCount});
        host.answer(postEvent, [this](const Request& request) {
            postedEvents.push_back(*static_cast<const ModuleEvent*>(request.pointer));
            std::array<std::int32_t, 6> words{};
            std::memcpy(words.data(), request.pointer, sizeof words);
            postedWords.push_back(words);
            return postAnswer;
        });
        host.answer(processFunctionChanged, [this](const Request&) {
            processCodeAtRequest22.push_back(module.hostRecord()->processCode);
            return 0;
        });
    }
    ~EventsTest() override { send(ProcessingOpcode::close); }

    std::int32_t send(ProcessingOpcode opcode) {
        return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(opcode), 0, 0, nullptr, 0.0f);
    }

    // Takes the event by value, so the dispatcher works on a copy and a stored posted event stays
    // as it was.
    void deliver(ModuleEvent event) { module.hostRecord()->eventDispatcher(module.hostRecord()->instance, &event); }

    TestHost host;
    EventModule& module = *new EventModule(TestHost::requestFunction(), 0);
    std::vector<ModuleEvent> postedEvents;
    std::vector<std::array<std::int32_t, 6>> postedWords;
    std::vector<std::uintptr_t> processCodeAtRequest22;
    std::int32_t postAnswer = 0;
};

TEST_F(EventsTest, PinStatusEventsSetTheStatusAndTellTheModule) {
    struct Case {
        std::int32_t intData;
        std::int32_t target;
        std::int32_t statusAfter;
    };
    const Case cases[] = {
        {2, 1, 2},                         // stays until the next event for the pin
        {1, 1, 0},                         // momentary: visible only while the module is told
        {0, 0, 0}, {-3, 0, -3}, {5, 2, 5}, // an unset slot takes a status without harm
    };
    send(ProcessingOpcode::open);
    ASSERT_EQ(module.getPinCount(), hostPinCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.intData << " for pin " << c.target);
        module.statusReports.clear();
        std::array<std::int32_t, hostPinCount> before{};
        for (std::int32_t slot = 0; slot < hostPinCount; ++slot) {
            before[static_cast<std::size_t>(slot)] = module.pinAt(slot)->getStatus();
        }
        deliver({11, 0, c.intData, 99, c.target, 0});
        ASSERT_EQ(module.statusReports.size(), 1u);
        EXPECT_EQ(module.statusReports[0].pin, module.pinAt(c.target));
        EXPECT_EQ(module.statusReports[0].statusSeen, c.intData);
        for (std::int32_t slot = 0; slot < hostPinCount; ++slot) {
            const std::int32_t expected = slot == c.target ? c.statusAfter : before[static_cast<std::size_t>(slot)];
            EXPECT_EQ(module.pinAt(slot)->getStatus(), expected) << "slot " << slot;
        }
    }
    EXPECT_TRUE(module.event2Calls.empty());
    EXPECT_TRUE(module.postedCallInstances.empty());
}

TEST_F(EventsTest, PinStatusEventsOutsideTheTableAreIgnored) {
    // Before open there is no table at all.
    deliver({0, 0, 2, 0, 0, 0});
    EXPECT_TRUE(module.statusReports.empty());

    send(ProcessingOpcode::open);
    for (const std::intptr_t target :
         {std::intptr_t{-1}, std::intptr_t{hostPinCount}, std::intptr_t{hostPinCount + 1},
          std::numeric_limits<std::intptr_t>::max(), std::numeric_limits<std::intptr_t>::min()}) {
        SCOPED_TRACE(testing::Message() << "target " << target);
        deliver({0, 0, 2, 0, target, 0});
        EXPECT_TRUE(module.statusReports.empty());
        for (std::int32_t slot = 0; slot < hostPinCount; ++slot) {
            EXPECT_EQ(module.pinAt(slot)->getStatus(), 0) << "slot " << slot;
        }
    }
}

// The handler takes a signed 16-bit value, so the upper half of the word is lost and bit 15
// becomes the sign: 0xFFFF8001 leaves 0x8001, which is 32769 - 65536 = -32767. No open is sent,
// since this event needs no pin table.
TEST_F(EventsTest, Type2EventsHandOnTheLow16BitsOfIntData2) {
    struct Case {
        std::int32_t intData2;
        std::int16_t expected;
    };
    for (const Case c : {Case{0x00012345, 0x2345}, Case{static_cast<std::int32_t>(0xFFFF8001u), -32767},
                         Case{0x0000FFFF, -1}, Case{0x7FFF0000, 0}}) {
        SCOPED_TRACE(testing::Message() << "intData2 " << c.intData2);
        module.event2Calls.clear();
        deliver({77, 2, -9, c.intData2, 0, 0});
        ASSERT_EQ(module.event2Calls.size(), 1u);
        EXPECT_EQ(module.event2Calls[0].stamp, 77);
        EXPECT_EQ(module.event2Calls[0].intData, -9);
        EXPECT_EQ(module.event2Calls[0].intData2, c.expected);
    }
}

TEST_F(EventsTest, OtherEventTypesChangeNothingAndCallNothing) {
    send(ProcessingOpcode::open);
    host.clearKeptRequests();
    // 1, 3, 20 and 22 are the neighbours of the handled types 0, 2 and 21, and 0x100 has a low
    // byte of 0, so a comparison of that byte alone would take it for a pin status event.
    for (const std::int32_t type : {1, 3, 20, 22, -1, 0x100}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        // Fields that would act if the type were 0, 2 or 21.
        deliver({5, type, 4, 0x12345, 1, 0});
        for (std::int32_t slot = 0; slot < hostPinCount; ++slot) {
            EXPECT_EQ(module.pinAt(slot)->getStatus(), 0) << "slot " << slot;
        }
    }
    EXPECT_TRUE(module.statusReports.empty());
    EXPECT_TRUE(module.event2Calls.empty());
    EXPECT_TRUE(module.postedCallInstances.empty());
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(EventsTest, PostEventSendsATemporaryEventOfSixWordsAndPassesTheAnswerBack) {
    postAnswer = -4;
    EXPECT_EQ(module.postEvent(7, 2, 3, 4, 5), -4);
    ASSERT_EQ(host.keptRequests().size(), 1u);
    const Request& request = host.keptRequests()[0];
    EXPECT_EQ(request.record, module.hostRecord());
    EXPECT_EQ(request.request, codeNumber(postEvent));
    EXPECT_EQ(request.index, 0);
    EXPECT_EQ(request.value, 0);
    EXPECT_EQ(request.number, 0.0f);
    ASSERT_EQ(postedWords.size(), 1u);
    EXPECT_EQ(postedWords[0], (std::array<std::int32_t, 6>{7, 2, 3, 4, 5, 0}));
}

TEST(PostEventWithoutHost, AnswersZero) {
    // A module on the stack must not be sent close, which would free it; it is simply destroyed
    // here. With a null callback both posts answer 0 instead of calling through it.
    SEModule_base module(nullptr, 0);
    EXPECT_EQ(module.postEvent(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(module.postCall(1, SEModule_base::referenceTo(&EventModule::countPostedCall)), 0);
}

TEST_F(EventsTest, APostedCallRunsOnceOnTheInstanceWhenTheHostDeliversIt) {
    FunctionRef reference = SEModule_base::referenceTo(&EventModule::countPostedCall);
    EXPECT_EQ(reference.code, reinterpret_cast<std::uintptr_t>(&EventModule::countPostedCall));
    EXPECT_EQ(reference.instanceAdjust, 0);
    // Only the code word travels; the other words are dropped.
    reference.instanceAdjust = 4;
    reference.baseOffset = 8;
    reference.baseIndex = 12;
    postAnswer = 1;

    EXPECT_EQ(module.postCall(9, reference), 1);
    EXPECT_TRUE(module.postedCallInstances.empty()) << "posting runs nothing";
    ASSERT_EQ(postedWords.size(), 1u);
    EXPECT_EQ(postedWords[0], (std::array<std::int32_t, 6>{9, 21, 0, 0, static_cast<std::int32_t>(reference.code), 0}));

    deliver(postedEvents[0]);
    ASSERT_EQ(module.postedCallInstances.size(), 1u);
    EXPECT_EQ(module.postedCallInstances[0], &module);
}

TEST_F(EventsTest, SetProcessFunctionPublishesOnlyRealChanges) {
    const std::uintptr_t codeA = 0x1000;
    const std::uintptr_t codeB = 0x2000;
    struct Case {
        std::string name;
        FunctionRef current;
        FunctionRef next;
        bool changes;
    };
    const Case cases[] = {
        {"the same reference", {codeA, 1, 2, 3}, {codeA, 1, 2, 3}, false},
        {"same code, other instanceAdjust", {codeA, 0, 0, 0}, {codeA, 4, 0, 0}, true},
        {"same code, other baseOffset", {codeA, 0, 0, 0}, {codeA, 0, 4, 0}, true},
        {"same code, other baseIndex", {codeA, 0, 0, 0}, {codeA, 0, 0, 4}, true},
        {"both codes 0, other words differ", {0, 1, 2, 3}, {0, 5, 6, 7}, false},
        {"another code", {codeA, 1, 2, 3}, {codeB, 1, 2, 3}, true},
        {"code 0 is published like any other", {codeA, 0, 0, 0}, {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.setProcessFunction(c.current);
        ASSERT_EQ(module.getProcessFunction(), c.current);
        host.clearKeptRequests();
        processCodeAtRequest22.clear();

        module.setProcessFunction(c.next);

        const FunctionRef expected = c.changes ? c.next : c.current;
        EXPECT_EQ(module.getProcessFunction(), expected);
        EXPECT_EQ(module.hostRecord()->processCode, expected.code);
        if (c.changes) {
            ASSERT_EQ(host.keptRequests().size(), 1u);
            const Request& request = host.keptRequests()[0];
            EXPECT_EQ(request.request, codeNumber(processFunctionChanged));
            EXPECT_EQ(request.index, 0);
            EXPECT_EQ(request.value, 0);
            EXPECT_EQ(request.pointer, nullptr);
            EXPECT_EQ(request.number, 0.0f);
            EXPECT_EQ(processCodeAtRequest22, std::vector<std::uintptr_t>{c.next.code})
                << "the record names the new code before the host is told";
        } else {
            EXPECT_TRUE(host.keptRequests().empty());
        }
    }
}

TEST_F(EventsTest, Opcode13LeadsTheHostToTheCurrentProcessFunction) {
    const auto* info = reinterpret_cast<const ProcessFunctionInfo*>(
        static_cast<std::intptr_t>(send(ProcessingOpcode::processFunctionInfo)));
    // This leads to the module's live reference, not to a snapshot, so a host may fetch it once
    // and keep it: after the change it reads the new value at the same address.
    const FunctionRef* function = info->function;
    const FunctionRef changed{0x3000, 8, 0, 0};
    module.setProcessFunction(changed);
    EXPECT_EQ(*function, changed);
    EXPECT_EQ(reinterpret_cast<const ProcessFunctionInfo*>(
                  static_cast<std::intptr_t>(send(ProcessingOpcode::processFunctionInfo)))
                  ->function,
              function);
}

} // namespace
} // namespace zintrel
