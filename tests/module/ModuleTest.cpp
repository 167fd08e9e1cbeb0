/*
 * Tests the module class in-process, both by calling its methods and by sending opcodes through
 * the dispatcher in its host record. The declaration tests use a local module without a request
 * function and compare the pin records it fills with prefilled bytes. The opening tests put a
 * module on a recording test host, set the host's answers before opening, and then check the
 * requests, their order and the resulting pin table. They finish by sending the close opcode,
 * after which the module is not used again.
 */
#include "module/Module.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zintrel {
namespace {

using test::TestHost;
using Request = host::HostRequest;
using enum ProcessingRequest;
using ::testing::ElementsAre;

// An unusual nonzero value, so that a result of 77 from open() can be traced to the host's answer
// and told apart from the dispatcher's 0.
constexpr std::int32_t moduleOpenedAnswer = 77;

// Takes the route a host takes, through the function pointer in the record, with the value and
// float arguments fixed at 0.
std::int32_t send(Module& module, ProcessingOpcode opcode, std::int32_t index = 0, void* pointer = nullptr) {
    return module.hostRecord()->dispatcher(module.hostRecord(), codeNumber(opcode), index, 0, pointer, 0.0f);
}

// A processing-side instance of the module class on `host`.
Module& adoptedModule(TestHost& host) {
    // Made with new because the tests end it through the close opcode, not by leaving a scope.
    auto& module = *new Module(TestHost::requestFunction(), 0);
    host.adopt(module.hostRecord(), host::Side::processing);
    return module;
}

TEST(ModuleDeclarations, FillOnlyTheFourFieldsOfEachPin) {
    struct Case {
        std::int32_t index;
        const char* name;
        std::int32_t direction;
        std::int32_t datatype;
    };
    for (const Case c : {Case{0, "Animation Position", 0, 6}, Case{1, "List", 1, 0}}) {
        SCOPED_TRACE(c.name);
        // With a null request function there is no host to ask, so the declarations have to come
        // from the module itself.
        Module module(nullptr, 0);
        PinProperties record{};
        ASSERT_TRUE(module.getPinProperties(c.index, &record));
        EXPECT_STREQ(record.name, c.name);
        EXPECT_EQ(record.direction, c.direction);
        EXPECT_EQ(record.datatype, c.datatype);
        EXPECT_EQ(record.flags, 1024);
        EXPECT_EQ(record.variableAddress, nullptr);
        EXPECT_EQ(record.reserved16, 0);
        EXPECT_EQ(record.reserved20, 0);
        EXPECT_EQ(record.reserved28, 0);

        // Through opcode 6 the host's own bytes outside those fields survive.
        PinProperties hostRecord;
        // The zeroed record above cannot tell an untouched field from one set to 0; this pattern
        // can. The reserved fields are cast to unsigned below because 0xA5A5A5A5 does not fit a
        // positive std::int32_t.
        std::memset(&hostRecord, 0xA5, sizeof hostRecord);
        EXPECT_EQ(send(module, ProcessingOpcode::getPinProperties, c.index, &hostRecord), 1);
        EXPECT_STREQ(hostRecord.name, c.name);
        EXPECT_EQ(hostRecord.flags, 1024);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hostRecord.variableAddress),
                  static_cast<std::uintptr_t>(0xA5A5A5A5u));
        EXPECT_EQ(static_cast<std::uint32_t>(hostRecord.reserved16), 0xA5A5A5A5u);
        EXPECT_EQ(static_cast<std::uint32_t>(hostRecord.reserved28), 0xA5A5A5A5u);
    }
}

TEST(ModuleDeclarations, EveryOtherIndexIsFalseAndLeavesTheRecordUntouched) {
    Module module(nullptr, 0);
    // 2 is the first index past the pins, and the two limits catch a range check that tests one
    // side only or overflows.
    for (const std::int32_t index :
         {2, 3, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        // A plain byte array lets == compare the whole record, including any padding.
        std::array<unsigned char, sizeof(PinProperties)> bytes{};
        bytes.fill(0x5A);
        const auto expected = bytes;
        EXPECT_FALSE(module.getPinProperties(index, reinterpret_cast<PinProperties*>(bytes.data())));
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(send(module, ProcessingOpcode::getPinProperties, index, bytes.data()), 0);
        EXPECT_EQ(bytes, expected);
    }
}

// Opening asks for the pin count, sets up no processing-side pin whatever the
// count, and sends request 10 once, last.
TEST(ModuleOpen, SendsRequest10LastAndSetsUpNoPin) {
    // The counts cover no pins, the number declared, more than declared and a negative answer.
    for (const std::int32_t count : {0, 2, 5, -1}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        TestHost host;
        host.setAnswers({.pinCount = count});
        host.answer(moduleOpened, moduleOpenedAnswer);
        Module& module = adoptedModule(host);
        EXPECT_EQ(module.open(), moduleOpenedAnswer);
        ASSERT_THAT(host.processingRequestCodes(), ElementsAre(pinCount, moduleOpened));
        const Request& opened = host.keptRequests()[1];
        EXPECT_EQ(opened.record, module.hostRecord());
        EXPECT_EQ(opened.index, 0);
        EXPECT_EQ(opened.value, 0);
        EXPECT_EQ(opened.pointer, nullptr);
        EXPECT_EQ(opened.number, 0.0f);

        // A negative answer counts as no pins: -1 gives 0, while 5 gives 5 slots, each still
        // without a datatype or variable address.
        EXPECT_EQ(module.getPinCount(), count > 0 ? count : 0);
        for (std::int32_t slot = 0; slot < module.getPinCount(); ++slot) {
            EXPECT_EQ(module.pinAt(slot)->getDatatype(), SEPin::noDatatype) << "slot " << slot;
            EXPECT_EQ(module.pinAt(slot)->getVariableAddress(), nullptr) << "slot " << slot;
        }

        // The dispatcher answers 0 for opcode 0 whatever request 10 answered.
        host.clearKeptRequests();
        // Opens the same module a second time; the list was cleared first so that it holds this
        // call's requests alone.
        EXPECT_EQ(send(module, ProcessingOpcode::open), 0);
        EXPECT_THAT(host.processingRequestCodes(), ElementsAre(pinCount, moduleOpened));
        EXPECT_EQ(send(module, ProcessingOpcode::close), 1);
    }
}

TEST(ModuleOpen, StillReportsOpeningWhenThePinTableCannotBeMade) {
    TestHost host;
    host.setAnswers({.pinCount = 2});
    Module& module = adoptedModule(host);
    {
        // Starts after the host and module exist, so their own allocations stay out of the counts.
        // The first allocation during opening then fails, and nothing may remain allocated.
        test::AllocationScope allocations;
        test::failAllocation(1);
        EXPECT_EQ(send(module, ProcessingOpcode::open), 0);
        EXPECT_EQ(allocations.failures(), 1);
        EXPECT_EQ(allocations.live(), 0);
    }
    // The host answered 2, but without a table the count must be 0, so that no caller walks slots
    // that do not exist.
    EXPECT_EQ(module.getPinCount(), 0);
    EXPECT_THAT(host.processingRequestCodes(), ElementsAre(pinCount, moduleOpened));
    EXPECT_EQ(send(module, ProcessingOpcode::close), 1);
}

} // namespace
} // namespace zintrel
