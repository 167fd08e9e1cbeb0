#include "frame/processing/SEModule_base.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"
#include "support/VirtualSlot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::TestHost;
using enum ProcessingOpcode;
using ::testing::ElementsAre;

// Records every virtual operation the dispatcher reaches, with its arguments.
class ProbeModule : public SEModule_base {
public:
    ProbeModule(HostCallback callback, std::vector<std::string>& calls)
        : SEModule_base(callback, 0x1234), calls(calls) {}
    // Runs as part of the close opcode, so the vector must outlive the module. The entry tells a
    // destroyed object from one that was merely closed.
    ~ProbeModule() override { calls.push_back("destructor"); }

    std::int32_t open() override {
        calls.push_back("open");
        return 99;
    }
    void close() override { calls.push_back("close"); }
    void setSampleRate(float rate) override {
        calls.push_back("setSampleRate " + std::to_string(rate));
        SEModule_base::setSampleRate(rate);
    }
    void setBlockSize(std::int32_t size) override {
        calls.push_back("setBlockSize " + std::to_string(size));
        SEModule_base::setBlockSize(size);
    }
    bool getPinProperties(std::int32_t index, PinProperties* properties) override {
        calls.push_back("getPinProperties " + std::to_string(index));
        if (index != 0) {
            return false;
        }
        properties->datatype = 6;
        return true;
    }
    void moduleOpcode8() override { calls.push_back("moduleOpcode8"); }
    void moduleOpcode8Index(std::int32_t index) override {
        calls.push_back("moduleOpcode8Index " + std::to_string(index));
    }
    void moduleOpcode12(std::int32_t value, std::int32_t index, void* pointer) override {
        calls.push_back("moduleOpcode12 " + std::to_string(value) + " " + std::to_string(index) + " " +
                        (pointer == this ? "pointer" : "other"));
    }

    std::vector<std::string>& calls;
};

// An operation that throws, to prove the trampolines contain it.
class ThrowingModule : public SEModule_base {
public:
    using SEModule_base::SEModule_base;
    std::int32_t open() override { throw std::runtime_error("open failed"); }
    // Reached through the event entry, whereas open() is reached through the dispatcher, so the
    // two overrides exercise separate trampolines.
    void handleEvent(const ModuleEvent*) override { throw std::bad_alloc(); }
};

std::int32_t send(SEModule_base& module, ProcessingOpcode opcode, std::int32_t index = 0, std::int32_t value = 0,
                  void* pointer = nullptr, float floatArgument = 0.0f) {
    return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(opcode), index, value, pointer,
                                           floatArgument);
}

// A module of the test's own on `host`.
template <typename Module>
Module& adopted(TestHost& host, Module& module) {
    // The callback from TestHost::requestFunction() is obtained without a host object, so it is
    // the adopted record that ties the module to this particular host.
    host.adopt(module.hostRecord(), host::Side::processing);
    return module;
}

std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

class SEModuleBaseTest : public ::testing::Test {
protected:
    TestHost host;
    std::vector<std::string> calls;
    // The initializer uses host and calls, so both must stay declared above it. There is no
    // matching delete: the close opcode in TearDown() or in the test frees the object.
    ProbeModule& module = adopted(host, *new ProbeModule(TestHost::requestFunction(), calls));

    void TearDown() override {
        // A test that has sent close itself sets ended; a second close would go through a record
        // that no longer exists.
        if (!ended) {
            send(module, close);
        }
    }
    bool ended = false;
};

TEST_F(SEModuleBaseTest, NewRecordHoldsItsTwelveWords) {
    std::uint32_t words[12];
    // Twelve 32-bit words make 48 bytes, which leaves room for the record's pointers only if they
    // take four bytes each.
    static_assert(sizeof words == sizeof(SEModuleRecord));
    std::memcpy(words, module.hostRecord(), sizeof words);
    EXPECT_EQ(words[0], 0x5345504Cu);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 0x1234u);
    // The instance and the function addresses vary from run to run, so they are compared through
    // their named fields, and the constant words by index.
    EXPECT_EQ(module.hostRecord()->instance, static_cast<void*>(&module));
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(module.hostRecord()->dispatcher, &SEModule_base::dispatcherEntry);
    EXPECT_EQ(module.hostRecord()->processCode, address(reinterpret_cast<const void*>(&SEModule_base::defaultProcess)));
    EXPECT_EQ(module.hostRecord()->eventDispatcher, &SEModule_base::eventEntry);
    for (int word = 8; word < 12; ++word) {
        EXPECT_EQ(words[word], 0u) << "word " << word;
    }
    // The bits are those of 44100.0f: the significand 0xAC4400 scaled down by 256 is 0xAC44, or
    // 44100. Comparing bits demands the exact default.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(module.getSampleRate()), 0x472C4400u);
    EXPECT_EQ(module.getBlockSize(), 1024);
    EXPECT_EQ(module.getProcessFunction(),
              (FunctionRef{address(reinterpret_cast<const void*>(&SEModule_base::defaultProcess)), 0, 0, 0}));
    // Neither construction nor adoption may send the host a request.
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEModuleBaseTest, OpcodesOutsideTheTableAnswerZeroAndCallNothing) {
    // The list takes in gaps between the used opcodes, a value above them and negative ones. The
    // other arguments are nonzero, so the zero answer cannot be an echo of them.
    for (const std::int32_t opcode : {4, 5, 7, 9, 10, 11, 14, 100, -1, -13}) {
        EXPECT_EQ(send(module, ProcessingOpcode{opcode}, 3, 4, &module, 1.0f), 0) << opcode;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEModuleBaseTest, RoutesOpcodesWithTheirArguments) {
    EXPECT_EQ(send(module, open), 0);
    EXPECT_EQ(send(module, setSampleRate, 5, 6, nullptr, 48000.0f), 0);
    EXPECT_EQ(send(module, setBlockSize, 7, 256), 0);
    EXPECT_EQ(send(module, moduleOpcode8, 0), 0);
    EXPECT_EQ(send(module, moduleOpcode8, -2), 0);
    EXPECT_EQ(send(module, moduleOpcode8, 3), 0);
    EXPECT_EQ(send(module, moduleOpcode12, 2, 5, &module), 0);
    EXPECT_THAT(calls,
                ElementsAre("open", "setSampleRate 48000.000000", "setBlockSize 256", "moduleOpcode8", "moduleOpcode8",
                            "moduleOpcode8", "moduleOpcode8Index 3", "moduleOpcode12 5 2 pointer"));
    EXPECT_EQ(module.getSampleRate(), 48000.0f);
    EXPECT_EQ(module.getBlockSize(), 256);
}

TEST_F(SEModuleBaseTest, Opcode6HandsTheHostsRecordOnUncleared) {
    PinProperties declaration;
    // The pattern survives in direction, which shows that the dispatcher neither clears the record
    // nor fills in fields the operation left alone.
    std::memset(&declaration, 0xA5, sizeof declaration);
    EXPECT_EQ(send(module, getPinProperties, 0, 0, &declaration), 1);
    EXPECT_EQ(declaration.datatype, 6);
    EXPECT_EQ(declaration.direction, static_cast<std::int32_t>(0xA5A5A5A5u));

    PinProperties untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    PinProperties expected = untouched;
    // Pin 1 makes the operation return false, which becomes the answer 0 with every byte of the
    // record as it was.
    EXPECT_EQ(send(module, getPinProperties, 1, 0, &untouched), 0);
    EXPECT_EQ(std::memcmp(&untouched, &expected, sizeof untouched), 0);
}

TEST_F(SEModuleBaseTest, Opcode13FillsTheOneSharedRecord) {
    TestHost otherHost;
    std::vector<std::string> otherCalls;
    auto& other = adopted(otherHost, *new ProbeModule(TestHost::requestFunction(), otherCalls));

    const std::int32_t first = send(module, processFunctionInfo);
    const std::int32_t second = send(other, processFunctionInfo);
    // Two modules answer with the same address, so whoever asks must read the record before
    // another module is asked.
    EXPECT_EQ(first, second);
    // The answer is a pointer squeezed into a 32-bit integer, which gives the address back only
    // where pointers have 32 bits.
    const auto* info = reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::intptr_t>(second));
    EXPECT_EQ(info->one, 1);
    EXPECT_EQ(info->functionRefSize, 16);
    EXPECT_EQ(*info->function, other.getProcessFunction());
    EXPECT_EQ(info->zero, 0);
    send(module, processFunctionInfo);
    EXPECT_EQ(*info->function, module.getProcessFunction());
    // The fixture closes only its own module. This one must go before otherCalls leaves scope,
    // because its destructor still logs there.
    EXPECT_EQ(send(other, close), 1);
}

TEST_F(SEModuleBaseTest, Opcode1ClosesThenDestroysAndFreesTheInstance) {
    calls.reserve(8); // so that recording the calls allocates nothing
    test::AllocationScope allocations;
    EXPECT_EQ(send(module, close), 1);
    // Set straight after the close, so that TearDown() leaves the freed module alone whatever the
    // checks below find.
    ended = true;
    // Read before the matcher below, whose temporaries could add frees of their own. The two
    // logged names are short enough for the usual small-string buffers.
    EXPECT_EQ(allocations.frees(), 1);
    EXPECT_THAT(calls, ElementsAre("close", "destructor"));
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEModuleBaseTest, CallHostSendsTheRecordFirstAndPassesTheAnswerBack) {
    host.answer(ProcessingRequest::pinRequest4, -77);
    host.answer(ProcessingRequest::hostRequest3, -77);
    int buffer = 0;
    EXPECT_EQ(module.callHost(ProcessingRequest::pinRequest4, 3, 4, &buffer, 0.5f), -77);
    EXPECT_EQ(module.hostRequest3(), -77);
    ASSERT_EQ(host.keptRequests().size(), 2u);
    const host::HostRequest& request = host.keptRequests()[0];
    EXPECT_EQ(request.record, module.hostRecord());
    EXPECT_EQ(request.request, codeNumber(ProcessingRequest::pinRequest4));
    EXPECT_EQ(request.index, 3);
    EXPECT_EQ(request.value, 4);
    EXPECT_EQ(request.pointer, &buffer);
    EXPECT_EQ(request.number, 0.5f);
    const host::HostRequest& request3 = host.keptRequests()[1];
    EXPECT_EQ(request3.request, codeNumber(ProcessingRequest::hostRequest3));
    EXPECT_EQ(request3.index, 0);
    EXPECT_EQ(request3.value, 0);
    EXPECT_EQ(request3.pointer, nullptr);
    EXPECT_EQ(request3.number, 0.0f);
}

TEST(SEModuleBaseWithoutHost, EveryRequestAnswersZero) {
    std::vector<std::string> calls;
    // With a null callback a request has nowhere to go and answers 0 without a call. Closing needs
    // no host either and still frees the module.
    auto& module = *new ProbeModule(nullptr, calls);
    EXPECT_EQ(module.callHost(ProcessingRequest::pinCount), 0);
    EXPECT_EQ(module.hostRequest3(), 0);
    EXPECT_EQ(send(module, close), 1);
}

TEST(SEModuleBaseTrampolines, ContainWhatAnOperationThrows) {
    TestHost host;
    auto& module = adopted(host, *new ThrowingModule(TestHost::requestFunction(), 0));
    EXPECT_EQ(send(module, open), 0);
    ModuleEvent event{1, 0, 0, 0, 0, 0};
    // The event entry takes the instance, unlike the dispatcher, which takes the record. The
    // bad_alloc must end inside it, as the host calls it through a plain function pointer.
    EXPECT_NO_THROW(module.hostRecord()->eventDispatcher(module.hostRecord()->instance, &event));
    EXPECT_EQ(send(module, close), 1);
}

// A host built against the frame calls a module's operations through the
// virtual table by slot, so their order is part of the binary contract: the
// destructor first, then the operations in this order.
TEST(SEModuleBaseVirtualTable, OperationsKeepTheirSlots) {
    // Inserting, removing or moving a virtual function shifts every slot after it. The digits in
    // moduleSpare6, moduleSpare12 and moduleSpare13 match their places in this list counted from
    // 1, which helps to spot a shift.
    EXPECT_TRUE(test::followTheDestructorInOrder({
        {"pinStatusChanged", test::virtualSlotOf(&SEModule_base::pinStatusChanged)},
        {"handleEvent", test::virtualSlotOf(&SEModule_base::handleEvent)},
        {"dispatch", test::virtualSlotOf(&SEModule_base::dispatch)},
        {"open", test::virtualSlotOf(&SEModule_base::open)},
        {"close", test::virtualSlotOf(&SEModule_base::close)},
        {"moduleSpare6", test::virtualSlotOf(&SEModule_base::moduleSpare6)},
        {"setSampleRate", test::virtualSlotOf(&SEModule_base::setSampleRate)},
        {"setBlockSize", test::virtualSlotOf(&SEModule_base::setBlockSize)},
        {"getSampleRate", test::virtualSlotOf(&SEModule_base::getSampleRate)},
        {"getBlockSize", test::virtualSlotOf(&SEModule_base::getBlockSize)},
        {"getPinProperties", test::virtualSlotOf(&SEModule_base::getPinProperties)},
        {"moduleSpare12", test::virtualSlotOf(&SEModule_base::moduleSpare12)},
        {"moduleSpare13", test::virtualSlotOf(&SEModule_base::moduleSpare13)},
        {"moduleOpcode8", test::virtualSlotOf(&SEModule_base::moduleOpcode8)},
        {"moduleOpcode8Index", test::virtualSlotOf(&SEModule_base::moduleOpcode8Index)},
        {"moduleEvent2", test::virtualSlotOf(&SEModule_base::moduleEvent2)},
        {"moduleOpcode12", test::virtualSlotOf(&SEModule_base::moduleOpcode12)},
    }));
}

} // namespace
} // namespace zintrel
