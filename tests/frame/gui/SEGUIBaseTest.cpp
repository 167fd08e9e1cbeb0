/*
 * Checks how a GUI instance's record, dispatcher and requests behave between host and module.
 * Opcodes go in through the record's dispatcher pointer, as a host would send them, and a probe
 * subclass writes down each operation reached as a line of text that the tests compare in order.
 * Requests go the other way, from the instance to a test host that answers from a table and keeps
 * what it was sent. Instances live on the heap because the close opcode destroys and frees them,
 * so each must be closed once and not touched afterwards.
 */
#include "frame/gui/SEGUI_base.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"
#include "support/VirtualSlot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::TestHost;
using enum GuiOpcode;
using ::testing::ElementsAre;

// Reduces a pointer to whether it is the instance itself, so that expected lines need no
// addresses. A null pointer reads as "other".
std::string describe(void* pointer, const void* self) { return pointer == self ? "self" : "other"; }

// Records every virtual operation the dispatcher reaches, with its arguments.
class ProbeGui : public SEGUI_base {
public:
    // The vector is held by reference and the destructor still writes to it, so it must outlive
    // the probe.
    ProbeGui(HostCallback callback, std::vector<std::string>& calls) : SEGUI_base(callback, 0x4321), calls(calls) {}
    ~ProbeGui() override { calls.push_back("destructor"); }

    void guiOpcode0(bool flag) override { calls.push_back(std::string("guiOpcode0 ") + (flag ? "true" : "false")); }
    void guiClose() override { calls.push_back("guiClose"); }
    void guiOpcode2(std::int32_t index, void* pointer) override {
        calls.push_back("guiOpcode2 " + std::to_string(index) + " " + describe(pointer, this));
    }
    void guiOpcode3(void* pointer, std::int32_t word, GuiPoint point) override {
        point3("guiOpcode3", pointer, word, point);
    }
    void guiOpcode4(void* pointer, std::int32_t word, GuiPoint point) override {
        point3("guiOpcode4", pointer, word, point);
    }
    void guiOpcode5(void* pointer, std::int32_t word, GuiPoint point) override {
        point3("guiOpcode5", pointer, word, point);
    }
    void guiOpcode8(void* pointer) override { calls.push_back("guiOpcode8 " + describe(pointer, this)); }
    void guiOpcode9(void* pointer) override { calls.push_back("guiOpcode9 " + describe(pointer, this)); }
    bool guiOpcode10() override {
        calls.push_back("guiOpcode10");
        return answer10;
    }
    void guiOpcode11(std::int32_t index) override { calls.push_back("guiOpcode11 " + std::to_string(index)); }
    void guiOpcode12(std::int32_t index) override { calls.push_back("guiOpcode12 " + std::to_string(index)); }
    // The value comes before the index here, the reverse of the order in which the dispatcher
    // receives them: index 2 with value 5 is recorded as "5 2".
    void guiOpcode6(std::int32_t value, std::int32_t index, void* pointer) override {
        calls.push_back("guiOpcode6 " + std::to_string(value) + " " + std::to_string(index) + " " +
                        describe(pointer, this));
    }
    // The dispatcher is given only an index; the pin's index and owner are recorded to show that
    // it was resolved to a pin of this same instance.
    void guiPinChanged(GuiPinRef* pin) override {
        calls.push_back("guiPinChanged " + std::to_string(pin->getIndex()) + " " + describe(pin->getOwner(), this));
    }

    std::vector<std::string>& calls;
    bool answer10 = false;

private:
    // Prints the word as eight hex digits, so that a float argument arriving as its raw bits can
    // be compared exactly. The longest line, with two eleven-character coordinates, stays well
    // below the 96 characters.
    void point3(const char* name, void* pointer, std::int32_t word, GuiPoint point) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %s 0x%08X (%d, %d)", name, describe(pointer, this).c_str(),
                      static_cast<unsigned>(word), point.x, point.y);
        calls.push_back(text);
    }
};

// Throws from an operation reached through the dispatcher, to show that the exception does not get
// out to the host.
class ThrowingGui : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    void guiPinChanged(GuiPinRef*) override { throw std::bad_alloc(); }
};

// Goes through the function pointer in the record rather than calling dispatch directly, so the
// static entry point is exercised too. After a close the reference dangles and must not be sent to
// again.
std::int32_t send(SEGUI_base& gui, GuiOpcode opcode, std::int32_t index = 0, std::int32_t value = 0,
                  void* pointer = nullptr, float floatArgument = 0.0f) {
    return gui.hostRecord()->dispatcher(gui.hostRecord(), codeNumber(opcode), index, value, pointer, floatArgument);
}

class SEGUIBaseTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so the probe's record already exists when
    // the host adopts it.
    SEGUIBaseTest() { host.adopt(gui.hostRecord(), host::Side::gui); }

    TestHost host;
    std::vector<std::string> calls;
    // Owned by no smart pointer: the close opcode deletes it. It is declared after the vector it
    // records into.
    ProbeGui& gui = *new ProbeGui(TestHost::requestFunction(), calls);
    // Set by a test that sends the close itself, so that TearDown does not send a second one to
    // freed memory.
    bool ended = false;

    void TearDown() override {
        if (!ended) {
            // Runs before the fixture's members are destroyed, so the destructor's entry still
            // lands in a live vector.
            send(gui, close);
        }
    }
};

TEST_F(SEGUIBaseTest, NewRecordHoldsItsFiveWordsAndZeros) {
    const SEGUIRecord& record = *gui.hostRecord();
    EXPECT_EQ(record.magic, 0x5345504Du);
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.dispatcher, &SEGUI_base::dispatcherEntry);
    // The second constructor argument, passed on by the probe, is kept unchanged.
    EXPECT_EQ(record.hostData, 0x4321);
    EXPECT_EQ(record.instance, static_cast<void*>(&gui));
    const unsigned char zeros[20] = {};
    EXPECT_EQ(std::memcmp(record.reserved, zeros, sizeof zeros), 0);
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEGUIBaseTest, OpcodesOutsideTheTableAnswerZeroAndCallNothing) {
    // 13 is the first number past the last opcode, 12; the negative ones test the lower end. The
    // arguments are all non-zero, so a zero answer cannot be one of them echoed back.
    for (const std::int32_t opcode : {13, 14, 100, -1, -7}) {
        EXPECT_EQ(send(gui, GuiOpcode{opcode}, 1, 2, &gui, 1.0f), 0) << opcode;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEGUIBaseTest, RoutesOpcodesWithTheirArguments) {
    EXPECT_EQ(send(gui, guiOpcode0, 1, 0), 0);
    EXPECT_EQ(send(gui, guiOpcode0, 0, 1), 0);
    // Index 2 gives false: the flag is true for exactly 1, not for any non-zero index, and the
    // value plays no part.
    EXPECT_EQ(send(gui, guiOpcode0, 2, 1), 0);
    EXPECT_EQ(send(gui, guiOpcode2, 4, 0, &gui), 0);
    // Index and value become the point's x and y, and the float travels as its bits: 1.0f is
    // 0x3F800000, and -2.0f in the next call is 0xC0000000.
    EXPECT_EQ(send(gui, guiOpcode3, 10, 20, &gui, 1.0f), 0);
    EXPECT_EQ(send(gui, guiOpcode4, -1, 7, &gui, -2.0f), 0);
    EXPECT_EQ(send(gui, guiOpcode5, 0, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(send(gui, guiOpcode6, 2, 5, &gui), 0);
    EXPECT_EQ(send(gui, guiPinChanged, 1), 0);
    EXPECT_EQ(send(gui, guiOpcode8, 0, 0, &gui), 0);
    EXPECT_EQ(send(gui, guiOpcode9, 0, 0, nullptr), 0);
    EXPECT_EQ(send(gui, guiOpcode11, 6), 0);
    EXPECT_EQ(send(gui, guiOpcode12, -3), 0);
    EXPECT_THAT(calls, ElementsAre("guiOpcode0 true", "guiOpcode0 false", "guiOpcode0 false", "guiOpcode2 4 self",
                                   "guiOpcode3 self 0x3F800000 (10, 20)", "guiOpcode4 self 0xC0000000 (-1, 7)",
                                   "guiOpcode5 other 0x3F000000 (0, 0)", "guiOpcode6 5 2 self", "guiPinChanged 1 self",
                                   "guiOpcode8 self", "guiOpcode9 other", "guiOpcode11 6", "guiOpcode12 -3"));
}

TEST_F(SEGUIBaseTest, Opcode10AnswersTheBoolAsOneOrZero) {
    EXPECT_EQ(send(gui, guiOpcode10), 0);
    gui.answer10 = true;
    EXPECT_EQ(send(gui, guiOpcode10), 1);
}

// A plain SEGUI_base, no operation overridden: every opcode but 1 (which
// ends the instance) answers the default, 0 (opcode 10's false among them),
// whatever its arguments, and sends the host nothing.
TEST(SEGUIBaseDefaults, EveryOpcodeButCloseAnswersZeroAndSendsNothing) {
    TestHost host;
    auto* gui = new SEGUI_base(TestHost::requestFunction(), 0);
    host.adopt(gui->hostRecord(), host::Side::gui);
    int word = 0;
    for (std::int32_t opcode = 0; opcode <= 12; ++opcode) {
        if (opcode == codeNumber(close)) {
            continue;
        }
        // Index 1 would turn opcode 0's flag on, and -1 is no valid position, yet neither changes
        // the answer.
        for (const std::int32_t index : {0, 1, -1}) {
            EXPECT_EQ(send(*gui, GuiOpcode{opcode}, index, 7, &word, 1.0f), 0) << opcode << ", index " << index;
        }
    }
    EXPECT_TRUE(host.keptRequests().empty());
    // Closing answers 1 and frees the instance, so no delete follows.
    EXPECT_EQ(send(*gui, close), 1);
}

TEST_F(SEGUIBaseTest, Opcode1ClosesThenDestroysAndFreesTheInstance) {
    calls.reserve(8); // so that recording the calls allocates nothing
    test::AllocationScope allocations;
    EXPECT_EQ(send(gui, close), 1);
    ended = true;
    // The one free is the instance's own storage. The count is read before the matcher below,
    // which may allocate.
    EXPECT_EQ(allocations.frees(), 1);
    EXPECT_THAT(calls, ElementsAre("guiClose", "destructor"));
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEGUIBaseTest, FrameRequestsCarryTheirArguments) {
    using enum GuiRequest;
    int buffer = 0;
    host.answer(hostRequest8, 80);
    host.answer(hostRequest18, 180);
    host.answer(hostRequest19, 190);
    host.answer(hostRequest20, -1);
    gui.hostRequest8(3, 4, &buffer);
    EXPECT_EQ(gui.hostRequest18(&buffer), 180);
    EXPECT_EQ(gui.hostRequest19(&buffer), 190);
    // The answer -1 counts as true; the table entry is then replaced by 0 to get false.
    EXPECT_TRUE(gui.hostRequest20(&buffer));
    host.answer(hostRequest20, 0);
    EXPECT_FALSE(gui.hostRequest20(&buffer));
    const std::vector<host::HostRequest>& requests = host.keptRequests();
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_THAT(host.guiRequestCodes(),
                ElementsAre(hostRequest8, hostRequest18, hostRequest19, hostRequest20, hostRequest20));
    for (const host::HostRequest& request : requests) {
        EXPECT_EQ(request.record, gui.hostRecord());
        EXPECT_EQ(request.pointer, &buffer);
        EXPECT_EQ(request.number, 0.0f);
    }
    // Only hostRequest8 was given an index and a value; hostRequest18 takes just a pointer and
    // sends zeros for both.
    EXPECT_EQ(requests[0].index, 3);
    EXPECT_EQ(requests[0].value, 4);
    EXPECT_EQ(requests[1].index, 0);
    EXPECT_EQ(requests[1].value, 0);
}

TEST_F(SEGUIBaseTest, HostRequest20IsTrueForEveryNonZeroAnswer) {
    for (const std::int32_t answer : {1, 5, -1}) {
        host.answer(GuiRequest::hostRequest20, answer);
        EXPECT_TRUE(gui.hostRequest20(nullptr)) << answer;
    }
}

TEST(SEGUIBaseWithoutHost, EveryRequestAnswersZero) {
    std::vector<std::string> calls;
    // With a null callback there is nobody to ask, so requests answer 0, while opcodes still
    // arrive through the record and the close still works.
    auto& gui = *new ProbeGui(nullptr, calls);
    EXPECT_EQ(gui.hostRequest18(nullptr), 0);
    EXPECT_FALSE(gui.hostRequest20(nullptr));
    EXPECT_EQ(send(gui, close), 1);
}

TEST(SEGUIBaseTrampolines, ContainWhatAnOperationThrows) {
    auto& gui = *new ThrowingGui(nullptr, 0);
    // The bad_alloc becomes the answer 0, and the instance survives it: the close that follows
    // still answers 1.
    EXPECT_EQ(send(gui, guiPinChanged, 0), 0);
    EXPECT_EQ(send(gui, close), 1);
}

// A host built against the frame calls a module's operations through the
// virtual table by slot, so their order is part of the binary contract: the
// destructor first, then the operations in this order (opcodes 6 and 7 reach
// the last two).
TEST(SEGUIBaseVirtualTable, OperationsKeepTheirSlots) {
    // The list is in slot order, not opcode order. A virtual function inserted among these would
    // shift the ones after it, and a host already built would call the wrong operation.
    EXPECT_TRUE(test::followTheDestructorInOrder({
        {"dispatch", test::virtualSlotOf(&SEGUI_base::dispatch)},
        {"guiOpcode0", test::virtualSlotOf(&SEGUI_base::guiOpcode0)},
        {"guiClose", test::virtualSlotOf(&SEGUI_base::guiClose)},
        {"guiOpcode2", test::virtualSlotOf(&SEGUI_base::guiOpcode2)},
        {"guiOpcode3", test::virtualSlotOf(&SEGUI_base::guiOpcode3)},
        {"guiOpcode4", test::virtualSlotOf(&SEGUI_base::guiOpcode4)},
        {"guiOpcode5", test::virtualSlotOf(&SEGUI_base::guiOpcode5)},
        {"guiOpcode8", test::virtualSlotOf(&SEGUI_base::guiOpcode8)},
        {"guiOpcode9", test::virtualSlotOf(&SEGUI_base::guiOpcode9)},
        {"guiOpcode10", test::virtualSlotOf(&SEGUI_base::guiOpcode10)},
        {"guiOpcode11", test::virtualSlotOf(&SEGUI_base::guiOpcode11)},
        {"guiOpcode12", test::virtualSlotOf(&SEGUI_base::guiOpcode12)},
        {"guiOpcode6", test::virtualSlotOf(&SEGUI_base::guiOpcode6)},
        {"guiPinChanged", test::virtualSlotOf(&SEGUI_base::guiPinChanged)},
    }));
}

} // namespace
} // namespace zintrel
