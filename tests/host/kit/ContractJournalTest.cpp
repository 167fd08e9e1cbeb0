// What the hosts of a thread record in its contract journal: each fault of
// the library with the call in flight when it came, and the call in flight
// itself, as a crash would find it.

#include "FakeLibrary.h"

#include "host/kit/ContractJournal.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/KitHost.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
// With __stdcall on 32-bit x86 the called function takes its arguments off the stack, whereas
// under cdecl the caller does. A caller that expects cdecl finds its stack pointer moved after
// such a call.
#define TEST_CALLEE_POPS __stdcall
#else
#define TEST_CALLEE_POPS __attribute__((stdcall))
#endif

namespace zintrel::test {
namespace {

using host::CallInFlight;
using host::ContractFaultKind;
using host::ContractJournal;
using host::HostCallKind;
using host::KitHost;
using host::Side;

// The library's own dispatcher, saved by a test before it puts calleePopsDispatcher in its place.
// It has to be set before the host's next call to that instance, since the replacement forwards to
// it.
HostCallback fakeDispatcher = nullptr;

// It does the sound dispatcher's work and differs only in who clears the stack. Its six arguments
// take 4 bytes each on 32-bit x86, so it pops 24 bytes.
std::int32_t TEST_CALLEE_POPS calleePopsDispatcher(void* record, std::int32_t opcode, std::int32_t index,
                                                   std::int32_t value, void* pointer, float number) {
    return fakeDispatcher(record, opcode, index, value, pointer, number);
}

// GUI pin 0 declared: a request for any other pin is a breach.
struct JournalBench {
    JournalBench() {
        PinProperties list{};
        list.flags = pinFlagGui;
        host.declarePins(0, {host::DeclaredPin::read(0, list)});
    }

    // A test's first call makes instance 1 and its second makes instance 2, the numbers the
    // journal's entries are checked against.
    void* gui() { return host.makeModule(0, codeNumber(InstanceType::gui)); }

    // The library stands before the host because members are built in order and destroyed in
    // reverse: the entry points given to the host reach the live FakeLibrary, so it must exist
    // first and go last.
    FakeLibrary library;
    KitHost host{FakeLibrary::getModuleProperties(), FakeLibrary::makeModule()};
    ContractJournal journal;
};

class ContractJournalTest : public ::testing::Test, protected JournalBench {};

// Only the second instance gets the popping dispatcher, so the first shows that a sound call
// leaves no fault. Two bad calls follow, with values 5 and 6: the first fault keeps the 5, while
// the count reaches 2.
TEST_F(ContractJournalTest, ACalleePopsDispatcherIsRecordedWithItsCallAndTheHostGoesOn) {
    // The journal takes entries only while this object lives, so it is made before the first
    // instance.
    const ContractJournal::Recording recording(journal);
    void* first = gui();
    void* second = gui();
    FakeLibrary::Instance& popping = *library.instanceOf(second);
    fakeDispatcher = popping.gui.dispatcher;
    // The two function types differ in calling convention, so the pointer is cast by way of void
    // (*)(), the generic function type that GCC's warning on function casts lets through.
    popping.gui.dispatcher = reinterpret_cast<HostCallback>(reinterpret_cast<void (*)()>(&calleePopsDispatcher));
    // One request is sent per change, which is why the fault's call shows one request answered and
    // getWideText as the last.
    library.onPinChanged = [](FakeLibrary::Instance& instance, std::int32_t) {
        instance.send(GuiRequest::getWideText, 0);
    };

    EXPECT_EQ(host.reportChange(first, 1), 0);
    EXPECT_FALSE(journal.firstFault().has_value()) << "a cdecl dispatcher is sound";
    EXPECT_EQ(host.reportChange(second, 5), 0);
    EXPECT_EQ(host.reportChange(second, 6), 0);

    ASSERT_TRUE(journal.firstFault().has_value());
    const host::ContractFault& fault = *journal.firstFault();
    EXPECT_EQ(fault.kind, ContractFaultKind::callingConvention);
    EXPECT_EQ(fault.conduct.popped, 24);
    EXPECT_EQ(fault.call.call, HostCallKind::dispatcher);
    EXPECT_EQ(fault.call.side, Side::gui);
    EXPECT_EQ(fault.call.opcode, codeNumber(GuiOpcode::guiPinChanged));
    EXPECT_EQ(fault.call.index, 5);
    EXPECT_EQ(fault.call.instance, 2);
    EXPECT_EQ(fault.call.requestsAnswered, 1);
    EXPECT_EQ(fault.call.lastRequest, codeNumber(GuiRequest::getWideText));
    EXPECT_EQ(journal.faultCount(), 2);
    // Between calls nothing is in flight.
    EXPECT_EQ(journal.callInFlight().call, HostCallKind::none);
    host.end(first);
    host.end(second);
}

// The change to the first instance sets off one to the second from inside its own call. The
// journal is read three times: on entering the outer call, inside the inner one, and back in the
// outer one, which must have kept its own index and request count.
TEST_F(ContractJournalTest, TheCallInFlightIsTheInnermostAndTheOuterComesBackAfterIt) {
    const ContractJournal::Recording recording(journal);
    void* first = gui();
    void* second = gui();
    std::vector<CallInFlight> seen;
    library.onPinChanged = [&](FakeLibrary::Instance& instance, std::int32_t pin) {
        seen.push_back(journal.callInFlight());
        // Only the first instance passes the change on; without this check the second would report
        // to itself without end.
        if (instance.record() == first) {
            // This request is answered before the inner call starts, so the outer call must show 1
            // answered afterwards, while the inner one starts from 0.
            instance.send(GuiRequest::getValue, 0);
            host.reportChange(second, pin + 1);
            seen.push_back(journal.callInFlight());
        }
    };
    host.reportChange(first, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].instance, 1);
    EXPECT_EQ(seen[0].requestsAnswered, 0);
    EXPECT_EQ(seen[1].instance, 2);
    EXPECT_EQ(seen[1].index, 1);
    EXPECT_EQ(seen[1].requestsAnswered, 0);
    EXPECT_EQ(seen[2].instance, 1);
    EXPECT_EQ(seen[2].index, 0);
    EXPECT_EQ(seen[2].requestsAnswered, 1);
    EXPECT_EQ(seen[2].lastRequest, codeNumber(GuiRequest::getValue));
    host.end(first);
    host.end(second);
}

// The first instance makes a sound request and leaves no fault. The second sends three: one for
// declared pin 0, one for undeclared pin 4 and one under a foreign record. The last two are
// breaches, and the first of them is the one kept in full.
TEST_F(ContractJournalTest, ABreachIsRecordedWithWhatWasAskedByWhomAndInWhichCall) {
    const ContractJournal::Recording recording(journal);
    void* first = gui();
    void* second = gui();
    library.onPinChanged = [](FakeLibrary::Instance& instance, std::int32_t) {
        instance.send(GuiRequest::getWideText, 0);
    };
    host.reportChange(first, 0);
    EXPECT_FALSE(journal.firstFault().has_value()) << "a request for a declared pin is sound";
    // Its address serves as a record that belongs to no instance.
    int stranger = 0;
    library.onPinChanged = [&](FakeLibrary::Instance& instance, std::int32_t) {
        instance.send(GuiRequest::getWideText, 0);
        instance.send(GuiRequest::getValue, 4);
        // A record the host never handed out.
        instance.callback(&stranger, codeNumber(GuiRequest::setValue), 0, 1, nullptr, 0.0f);
    };
    host.reportChange(second, 0);

    ASSERT_TRUE(journal.firstFault().has_value());
    const host::ContractFault& fault = *journal.firstFault();
    EXPECT_EQ(fault.kind, ContractFaultKind::breach);
    EXPECT_EQ(fault.breach.kind, host::BreachKind::undeclaredPin);
    EXPECT_EQ(fault.breach.request.request, codeNumber(GuiRequest::getValue));
    EXPECT_EQ(fault.breach.request.index, 4);
    EXPECT_EQ(fault.sender, 2);
    EXPECT_EQ(fault.call.opcode, codeNumber(GuiOpcode::guiPinChanged));
    EXPECT_EQ(fault.call.instance, 2);
    // The last request is still the sound one before the breach: the refused getValue stands in
    // the breach itself and not yet in the call.
    EXPECT_EQ(fault.call.lastRequest, codeNumber(GuiRequest::getWideText));
    EXPECT_EQ(journal.faultCount(), 2) << "the stranger's request is one too";
    host.end(first);
    host.end(second);
}

TEST_F(ContractJournalTest, OutsideARecordingNothingIsJournalled) {
    {
        const ContractJournal::Recording recording(journal);
        EXPECT_EQ(ContractJournal::installed(), &journal);
    }
    // The end of the inner scope destroyed the recording, and that took the journal out again.
    EXPECT_EQ(ContractJournal::installed(), nullptr);
    void* popping = gui();
    FakeLibrary::Instance& instance = *library.instanceOf(popping);
    fakeDispatcher = instance.gui.dispatcher;
    instance.gui.dispatcher = reinterpret_cast<HostCallback>(reinterpret_cast<void (*)()>(&calleePopsDispatcher));
    // The popping dispatcher is called as in the first test, and the host still gets its result of
    // 0: surviving such a call does not depend on a journal.
    EXPECT_EQ(host.reportChange(popping, 0), 0);
    EXPECT_FALSE(journal.firstFault().has_value());
    host.end(popping);
}

} // namespace
} // namespace zintrel::test
