// The processing frame as a derived module reaches it: the operations it
// overrides, the pins it declares, and every request the frame sends for it.

#include "frame/processing/DerivedModule.h"

#include "support/SentRequests.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::DerivedModule;
using test::TestHost;
using Request = host::HostRequest;
using enum ProcessingRequest;
using ::testing::ElementsAreArray;

constexpr std::int32_t repeat = pinFlagRepeat;

std::int32_t send(SEModule_base& module, ProcessingOpcode opcode, std::int32_t index = 0) {
    return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(opcode), index, 0, nullptr, 0.0f);
}

void deliverStatus(SEModule_base& module, std::int32_t status, std::int32_t pin) {
    ModuleEvent event{0, codeNumber(ModuleEventType::pinStatusEvent), status, 0, pin, 0};
    module.hostRecord()->eventDispatcher(module.hostRecord()->instance, &event);
}

// A derived module on the test host, ended through the dispatcher. With a
// count of 3 its declarations give slot 0 datatype 5 and fill slots 1 and 2
// with datatype 8.
class DerivedModuleTest : public ::testing::Test {
protected:
    DerivedModuleTest() {
        host.adopt(module.hostRecord(), host::Side::processing);
        host.setAnswers({.pinCount = 3});
    }
    ~DerivedModuleTest() override { send(module, ProcessingOpcode::close); }

    TestHost host;
    DerivedModule& module = *new DerivedModule(TestHost::requestFunction(), {{5, 0}, {8, repeat}});
};

TEST_F(DerivedModuleTest, Opcode8ReachesTheIndexOperationForEveryPositiveIndexOnly) {
    struct Case {
        std::int32_t index;
        std::vector<std::int32_t> calls; // -1: moduleOpcode8; else moduleOpcode8Index(that)
    };
    const Case cases[] = {
        {std::numeric_limits<std::int32_t>::min(), {-1}},
        {-2, {-1}},
        {0, {-1}},
        {1, {-1, 1}},
        {3, {-1, 3}},
        {std::numeric_limits<std::int32_t>::max(), {-1, std::numeric_limits<std::int32_t>::max()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        module.opcode8Calls.clear();
        EXPECT_EQ(send(module, ProcessingOpcode::moduleOpcode8, c.index), 0);
        EXPECT_THAT(module.opcode8Calls, ElementsAreArray(c.calls));
    }
    EXPECT_TRUE(host.keptRequests().empty());
}

// The table exists before its slots are set up, so the host may report a
// status for a slot that open has yet to reach (here from inside request 7 of
// slot 0): setting the slot up starts it at status 0, in the walk and as a
// filler alike.
TEST_F(DerivedModuleTest, SettingUpAPinClearsAStatusReportedBeforeIt) {
    bool reported = false;
    host.setBeforeAnswer([&](const Request& request) {
        if (request.request == codeNumber(pinInitialValue) && !reported) {
            reported = true;
            deliverStatus(module, 2, 1);
            deliverStatus(module, -4, 2);
        }
    });

    send(module, ProcessingOpcode::open);
    host.setBeforeAnswer(nullptr);

    ASSERT_TRUE(reported);
    EXPECT_EQ(module.statusReports, (std::vector<DerivedModule::StatusReport>{{1, 2}, {2, -4}}));
    ASSERT_EQ(module.getPinCount(), 3);
    for (std::int32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(module.pinAt(slot)->getDatatype(), slot == 0 ? 5 : 8) << "slot " << slot;
        EXPECT_EQ(module.pinAt(slot)->getStatus(), 0) << "slot " << slot;
    }
}

// --- Every request of the processing frame, as sent ----------------------------

// Where a request's pointer must point.
using test::PointerIs;
using Expected = test::ExpectedRequest<ProcessingRequest>;

struct RequestCase {
    std::string name;
    // Runs the operation on the module, whose pin 2 is set up; `given` is the
    // pointer it hands the frame, if any.
    std::function<void(DerivedModule& module, void* given)> run;
    std::vector<Expected> sent;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

void ZINTREL_CALL postedOperation(SEModule_base&) {}

std::vector<RequestCase> requestCases() {
    return {
        {"Open",
         [](DerivedModule& module, void*) { send(module, ProcessingOpcode::open); },
         {{pinCount, 0, 0, PointerIs::null}, {pinInitialValue, 2, 0, PointerIs::null}}},
        {"PinRequest0",
         [](DerivedModule& module, void* given) { module.pinAt(2)->pinRequest0(given, 42); },
         {{pinRequest0, 2, 42, PointerIs::given}}},
        {"PinRequest4",
         [](DerivedModule& module, void* given) { module.pinAt(2)->pinRequest4(given, -9); },
         {{pinRequest4, 2, -9, PointerIs::given}}},
        {"PinRequest1",
         [](DerivedModule& module, void*) { module.pinAt(2)->pinRequest1(); },
         {{pinRequest1, 2, 0, PointerIs::null}}},
        {"BufferFloat",
         [](DerivedModule& module, void*) { module.pinAt(2)->bufferFloat(); },
         {{pinBufferStart, 2, 0, PointerIs::null}, {hostRequest3, 0, 0, PointerIs::null}}},
        {"HostRequest3",
         [](DerivedModule& module, void*) { module.hostRequest3(); },
         {{hostRequest3, 0, 0, PointerIs::null}}},
        {"PostEvent",
         [](DerivedModule& module, void*) { module.postEvent(7, 2, 3, 4, 5); },
         {{postEvent, 0, 0, PointerIs::framesOwn}}},
        {"PostCall",
         [](DerivedModule& module, void*) { module.postCall(9, SEModule_base::referenceTo(&postedOperation)); },
         {{postEvent, 0, 0, PointerIs::framesOwn}}},
        {"SetProcessFunction",
         [](DerivedModule& module, void*) {
             module.setProcessFunction(FunctionRef{0x1000, 4, 0, 0});
         },
         {{processFunctionChanged, 0, 0, PointerIs::null}}},
    };
}

class ProcessingFrameRequests : public ::testing::TestWithParam<RequestCase> {};

// Each request carries the record, its index and value, the pointer and the
// float 0.0: a host that acts on an argument the frame sets wrongly acts on
// the wrong pin or the wrong value.
TEST_P(ProcessingFrameRequests, CarryTheirIndexValuePointerAndFloat) {
    const RequestCase& c = GetParam();
    TestHost host;
    // Pin 2 is the third declaration, of datatype 5, so that open sends a
    // request 7 for an index other than 0. The host's answer makes its
    // storage hold the address of a float buffer, which bufferFloat reads.
    float samples[1] = {0.5f};
    host.setAnswers({.pinCount = 3});
    host.answer(pinInitialValue, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(samples)));
    host.answer(pinBufferStart, 0);
    host.answer(hostRequest3, 0);
    host.answer(postEvent, 0);
    host.answer(processFunctionChanged, 0);
    auto& module = *new DerivedModule(TestHost::requestFunction(), {{8, 0}, {8, 0}, {5, 0}});
    host.adopt(module.hostRecord(), host::Side::processing);
    send(module, ProcessingOpcode::open);
    ASSERT_EQ(module.getPinCount(), 3);
    host.clearKeptRequests();

    int given = 0;
    c.run(module, &given);

    test::expectSent(host.keptRequests(), module.hostRecord(), c.sent, &given);
    EXPECT_EQ(send(module, ProcessingOpcode::close), 1);
}

INSTANTIATE_TEST_SUITE_P(DerivedModule, ProcessingFrameRequests, ::testing::ValuesIn(requestCases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

} // namespace
} // namespace zintrel
