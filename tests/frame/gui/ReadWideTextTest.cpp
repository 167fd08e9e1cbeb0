// GuiPinRef::readWideText: the host's wide text read within the call, on the
// stack for short texts and in a zeroed heap block beyond, never thrown for;
// readWideTextAsWritten, which leaves the stack buffer unzeroed and ends it
// with a zero after the count; and getWideText, which copies what it reads.

#include "frame/gui/GuiPinRef.h"
#include "frame/gui/SEGUI_base.h"

#include "support/CountingAllocator.h"
#include "support/CountingCalloc.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zintrel {
namespace {

using host::HostRequest;
using test::AllocationScope;
using test::TestHost;
using ::testing::ElementsAre;

constexpr auto stackRoom = static_cast<std::int32_t>(GuiPinRef::stackTextRoom);

// Fills the stack below the caller with a pattern, so that a buffer placed
// there later that is not zeroed shows it.
[[gnu::noinline]] void dirtyTheStack() {
    volatile char garbage[3 * GuiPinRef::stackTextRoom * sizeof(char16_t)];
    for (std::size_t place = 0; place < sizeof garbage; ++place) {
        garbage[place] = static_cast<char>(0xAB);
    }
}

// Whether `address` lies on this thread's stack near the caller: the stack
// buffer does, a heap block does not. The address sanitizer may keep stack
// frames in a fake stack of its own, which counts as the stack too.
[[gnu::noinline]] bool nearThisStack(const void* address) {
#if defined(__SANITIZE_ADDRESS__)
    void* fakeStack = __asan_get_current_fake_stack();
    if (fakeStack != nullptr &&
        __asan_addr_is_in_fake_stack(fakeStack, const_cast<void*>(address), nullptr, nullptr) != nullptr) {
        return true;
    }
#endif
    char here = 0;
    const auto distance = reinterpret_cast<std::uintptr_t>(address) > reinterpret_cast<std::uintptr_t>(&here)
                              ? reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(&here)
                              : reinterpret_cast<std::uintptr_t>(&here) - reinterpret_cast<std::uintptr_t>(address);
    return distance < 256 * 1024;
}

// A host for request 17: answers `count` first, then writes at most `count`
// characters of `written` into the buffer, noting what it found there.
struct WideTextHost {
    std::int32_t count;
    std::u16string written;
    bool bufferZeroOnArrival = false;
    bool bufferOnTheStack = false;
    const void* buffer = nullptr;

    std::int32_t operator()(const HostRequest& request) {
        if (request.pointer == nullptr) {
            return count;
        }
        auto* characters = static_cast<char16_t*>(request.pointer);
        const std::size_t room = static_cast<std::size_t>(std::max(count, 0));
        buffer = characters;
        bufferOnTheStack = nearThisStack(characters);
        bufferZeroOnArrival = std::all_of(characters, characters + room, [](char16_t c) { return c == u'\0'; });
        std::copy_n(written.begin(), std::min(room, written.size()), characters);
        return 12345; // never looked at
    }
};

class ReadWideTextTest : public ::testing::Test {
protected:
    ReadWideTextTest() { host.adopt(gui.hostRecord(), host::Side::gui); }

    // The case's own answers to request 17, as a row of the host's answer table.
    void answerTexts(WideTextHost& wide) { host.answer(GuiRequest::getWideText, std::ref(wide)); }

    TestHost host;
    SEGUI_base gui{TestHost::requestFunction(), 0};
    GuiPinRef pin{3, &gui};
};

TEST_F(ReadWideTextTest, HandsTheReaderTheTextUpToTheFirstZeroOnTheStackOrTheHeap) {
    const std::u16string stackFull(static_cast<std::size_t>(stackRoom - 1), u's');
    const std::u16string heapFull(static_cast<std::size_t>(stackRoom), u'h');
    struct Case {
        const char* name;
        std::int32_t count;
        std::u16string written;
        std::u16string expected;
        bool onTheStack;
    };
    const std::vector<Case> cases = {
        {"zero and one more after the text", 5, std::u16string(u"abc\0x", 5), u"abc", true},
        {"count 0", 0, u"", u"", true},
        {"only the zero", 1, std::u16string(1, u'\0'), u"", true},
        {"no zero within the count", 3, u"xyz", u"xyz", true},
        {"host writes nothing", 40, u"", u"", true},
        {"announced 1000, wrote 8", 1000, std::u16string(u"abcdefgh\0", 9), u"abcdefgh", true},
        {"zero inside, characters after it", 30, std::u16string(u"a,b\0c,d,e,f", 11), u"a,b", true},
        {"the stack's whole room", stackRoom, stackFull + u'\0', stackFull, true},
        {"the stack's room without a zero", stackRoom, stackFull + u'x', stackFull + u'x', true},
        {"one past the stack's room", stackRoom + 1, heapFull + u'\0', heapFull, false},
        {"one past the stack's room without a zero", stackRoom + 1, heapFull + u"yz", heapFull + u'y', false},
        {"a long count, a short text", 100000, std::u16string(u"a,b\0", 4), u"a,b", false},
        {"a long count, the host writes nothing", 100000, u"", u"", false},
    };
    for (const Case& c : cases) {
        host.clearKeptRequests();
        WideTextHost wide{c.count, c.written};
        answerTexts(wide);
        int readerCalls = 0;
        // Room reserved beforehand: the reader's copies allocate nothing.
        std::u16string seen;
        seen.reserve(c.expected.size() + 1);
        std::u16string seenCharacters;
        seenCharacters.reserve(static_cast<std::size_t>(c.count));
        const void* seenAt = nullptr;
        const void* charactersAt = nullptr;
        dirtyTheStack();
        AllocationScope allocations;
        const bool read = pin.readWideText([&](const HostWideText& answer) {
            ++readerCalls;
            seen.assign(answer.text());
            seenAt = answer.text().data();
            seenCharacters.assign(answer.characters());
            charactersAt = answer.characters().data();
        });
        const std::int64_t made = allocations.allocations();

        EXPECT_TRUE(read) << c.name;
        EXPECT_EQ(readerCalls, 1) << c.name;
        EXPECT_TRUE(seen == c.expected) << c.name << ": " << seen.size() << " characters, expected "
                                        << c.expected.size();
        // The reader reads the host's characters where the host wrote them:
        // all of the count's, what the host wrote and zeros after it.
        EXPECT_EQ(seenAt, wide.buffer) << c.name;
        EXPECT_EQ(charactersAt, wide.buffer) << c.name;
        std::u16string expectedCharacters = c.written.substr(0, static_cast<std::size_t>(c.count));
        expectedCharacters.resize(static_cast<std::size_t>(c.count), u'\0');
        EXPECT_TRUE(seenCharacters == expectedCharacters) << c.name;
        EXPECT_TRUE(wide.bufferZeroOnArrival) << c.name;
        EXPECT_EQ(wide.bufferOnTheStack, c.onTheStack) << c.name;
        // Neither buffer comes from operator new.
        EXPECT_EQ(made, 0) << c.name;
        ASSERT_EQ(host.keptRequests().size(), 2u) << c.name;
        const HostRequest& query = host.keptRequests()[0];
        const HostRequest& fill = host.keptRequests()[1];
        EXPECT_EQ(query.request, codeNumber(GuiRequest::getWideText)) << c.name;
        EXPECT_EQ(query.index, 3) << c.name;
        EXPECT_EQ(query.value, 0) << c.name;
        EXPECT_EQ(query.pointer, nullptr) << c.name;
        EXPECT_EQ(fill.request, codeNumber(GuiRequest::getWideText)) << c.name;
        EXPECT_EQ(fill.index, 3) << c.name;
        EXPECT_EQ(fill.value, c.count) << c.name;
        EXPECT_NE(fill.pointer, nullptr) << c.name;
        EXPECT_EQ(fill.record, gui.hostRecord()) << c.name;
    }
}

TEST_F(ReadWideTextTest, ACountNoBufferHoldsAnswersFalseWithoutTheSecondRequestOrTheReader) {
    struct Case {
        const char* name;
        std::int32_t count;
    };
    // Negative counts do not fit 32 bits as a byte size; 0x40000000 and more
    // characters are beyond half the address space, which no allocator
    // grants: all fail before any allocator is asked.
    const std::vector<Case> cases = {{"-1", -1},
                                     {"-2", -2},
                                     {"most negative", std::numeric_limits<std::int32_t>::min()},
                                     {"largest", std::numeric_limits<std::int32_t>::max()},
                                     {"first beyond half the address space", 0x40000000}};
    for (const Case& c : cases) {
        host.clearKeptRequests();
        WideTextHost wide{c.count, u"abc"};
        answerTexts(wide);
        bool readerCalled = false;
        AllocationScope allocations;
        const bool read = pin.readWideText([&readerCalled](const HostWideText&) { readerCalled = true; });
        const std::int64_t allocatorAsked = allocations.allocations() + allocations.failures();
        EXPECT_FALSE(read) << c.name;
        EXPECT_FALSE(readerCalled) << c.name;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(GuiRequest::getWideText)) << c.name;
        EXPECT_EQ(allocatorAsked, 0) << c.name;
    }
    // Nothing stayed set: the next call reads.
    host.clearKeptRequests();
    WideTextHost wide{4, std::u16string(u"abc\0", 4)};
    answerTexts(wide);
    std::u16string seen;
    EXPECT_TRUE(pin.readWideText([&seen](const HostWideText& answer) { seen.assign(answer.text()); }));
    EXPECT_TRUE(seen == u"abc");
}

// The edge of the counts a buffer may hold: the largest (half the address
// space, in characters) is asked of the allocator, exactly once, and every
// count past it is refused before any allocator, calloc as well as operator
// new. The allocator refuses what it is asked here, so the largest count
// ends as running out of memory too, with no second request.
TEST_F(ReadWideTextTest, TheLargestCountReachesTheAllocatorOnceAndEveryCountPastItNone) {
    constexpr auto largestHeld = static_cast<std::int32_t>(std::numeric_limits<std::ptrdiff_t>::max() / 2);
    struct Case {
        const char* name;
        std::int32_t count;
        std::int64_t callocs; // calls that reach calloc
    };
    const std::vector<Case> cases = {{"largest a buffer holds", largestHeld, 1},
                                     {"one past it", largestHeld + 1, 0},
                                     {"two past it", largestHeld + 2, 0},
                                     {"largest 32-bit count", std::numeric_limits<std::int32_t>::max(), 0},
                                     {"-1", -1, 0},
                                     {"most negative", std::numeric_limits<std::int32_t>::min(), 0}};
    for (const Case& c : cases) {
        host.clearKeptRequests();
        WideTextHost wide{c.count, u"abc"};
        answerTexts(wide);
        bool readerCalled = false;
        const std::int64_t callocsBefore = test::callocCalls();
        bool read = true;
        std::int64_t newAsked = 0;
        {
            const test::CallocRefusal refusal;
            AllocationScope allocations;
            read = pin.readWideText([&readerCalled](const HostWideText&) { readerCalled = true; });
            newAsked = allocations.allocations() + allocations.failures();
        }
        EXPECT_EQ(test::callocCalls() - callocsBefore, c.callocs) << c.name;
        EXPECT_EQ(newAsked, 0) << c.name;
        EXPECT_FALSE(read) << c.name;
        EXPECT_FALSE(readerCalled) << c.name;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(GuiRequest::getWideText)) << c.name;
    }
}

// What the reader throws leaves the call, and the buffer with it: a heap
// block is released, and the next read works.
TEST_F(ReadWideTextTest, WhatTheReaderThrowsPassesThroughAndTheBufferIsReleased) {
    for (const std::int32_t count : {10, stackRoom + 10}) {
        WideTextHost wide{count, u"abc"};
        answerTexts(wide);
        bool thrown = false;
        try {
            pin.readWideText([](const HostWideText&) { throw 42; });
        } catch (int) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << count;
        std::u16string seen;
        EXPECT_TRUE(pin.readWideText([&seen](const HostWideText& answer) { seen.assign(answer.text()); })) << count;
        EXPECT_TRUE(seen == u"abc") << count;
    }
}

// Through the shared reference, as a module reads: the host repoints it from
// inside the first request (another instance's `getPin`), and the second
// request still goes to the pin and instance the first asked.
TEST_F(ReadWideTextTest, TheSecondRequestGoesWhereTheFirstWentWhateverTheHostRepoints) {
    TestHost otherHost;
    SEGUI_base other{TestHost::requestFunction(), 1};
    otherHost.adopt(other.hostRecord(), host::Side::gui);
    WideTextHost wide{6, std::u16string(u"a,b,c\0", 6)};
    host.answer(GuiRequest::getWideText, [&](const HostRequest& request) {
        if (request.pointer == nullptr) {
            other.getPin(9);
        }
        return wide(request);
    });
    std::u16string seen;
    EXPECT_TRUE(gui.getPin(1).readWideText([&seen](const HostWideText& answer) { seen.assign(answer.text()); }));
    EXPECT_TRUE(seen == u"a,b,c");
    ASSERT_EQ(host.keptRequests().size(), 2u);
    EXPECT_EQ(host.keptRequests()[1].index, 1);
    EXPECT_EQ(host.keptRequests()[1].record, gui.hostRecord());
    EXPECT_TRUE(otherHost.keptRequests().empty());
}

// readWideTextAsWritten: for a host that writes its text and its zero within
// the count, or the count's characters whole, it hands the reader what
// readWideText does, from the buffer the host wrote, with the same two
// requests and no operator new; a zero stands right after the count, on the
// stack after a dirty stack and in a heap block past the stack's room, even
// where the host left no zero of its own. A count no buffer holds answers
// false without the second request.
TEST_F(ReadWideTextTest, AsWrittenReadsAnHonestHostsTextAndEndsTheStackBufferAfterTheCount) {
    const std::u16string stackFull(static_cast<std::size_t>(stackRoom - 1), u's');
    struct Case {
        const char* name;
        std::int32_t count;
        std::u16string written;
        std::u16string expected;
        bool onTheStack;
    };
    const std::vector<Case> cases = {
        {"zero and one more after the text", 5, std::u16string(u"abc\0x", 5), u"abc", true},
        {"count 0", 0, u"", u"", true},
        {"only the zero", 1, std::u16string(1, u'\0'), u"", true},
        {"no zero within the count", 3, u"xyz", u"xyz", true},
        {"a list text, its zero last", 12, std::u16string(u"a,bb,ccc,dd\0", 12), u"a,bb,ccc,dd", true},
        {"the stack's whole room", stackRoom, stackFull + u'\0', stackFull, true},
        {"the stack's room without a zero", stackRoom, stackFull + u'x', stackFull + u'x', true},
        {"one past the stack's room without a zero", stackRoom + 1, stackFull + u"yz", stackFull + u"yz", false},
        {"a long count, a short text", 100000, std::u16string(u"a,b\0", 4), u"a,b", false},
        {"a long count written whole, no zero", 20000, std::u16string(20000, u'w'), std::u16string(20000, u'w'), false},
    };
    for (const Case& c : cases) {
        host.clearKeptRequests();
        WideTextHost wide{c.count, c.written};
        answerTexts(wide);
        std::u16string seen;
        seen.reserve(c.expected.size() + 1);
        const char16_t* charactersAt = nullptr;
        std::size_t characterCount = 0;
        char16_t afterTheCount = u'?';
        dirtyTheStack();
        AllocationScope allocations;
        const bool read = pin.readWideTextAsWritten([&](const HostWideText& answer) {
            seen.assign(answer.text());
            charactersAt = answer.characters().data();
            characterCount = answer.characters().size();
            afterTheCount = charactersAt[characterCount];
        });
        const std::int64_t made = allocations.allocations();

        EXPECT_TRUE(read) << c.name;
        EXPECT_TRUE(seen == c.expected) << c.name << ": " << seen.size() << " characters, expected "
                                        << c.expected.size();
        EXPECT_EQ(charactersAt, wide.buffer) << c.name;
        EXPECT_EQ(characterCount, static_cast<std::size_t>(c.count)) << c.name;
        EXPECT_EQ(wide.bufferOnTheStack, c.onTheStack) << c.name;
        EXPECT_EQ(afterTheCount, u'\0') << c.name;
        EXPECT_EQ(made, 0) << c.name;
        ASSERT_EQ(host.keptRequests().size(), 2u) << c.name;
        EXPECT_EQ(host.keptRequests()[1].value, c.count) << c.name;
        EXPECT_EQ(host.keptRequests()[1].index, 3) << c.name;
    }
    for (const std::int32_t count : {-1, 0x40000000}) {
        host.clearKeptRequests();
        WideTextHost wide{count, u"abc"};
        answerTexts(wide);
        bool readerCalled = false;
        EXPECT_FALSE(pin.readWideTextAsWritten([&readerCalled](const HostWideText&) { readerCalled = true; })) << count;
        EXPECT_FALSE(readerCalled) << count;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(GuiRequest::getWideText)) << count;
    }
}

// getWideText reads through readWideText: a count no buffer holds is running
// out of memory, with no second request.
TEST_F(ReadWideTextTest, GetWideTextThrowsForACountNoBufferHolds) {
    for (const std::int32_t count : {-1, 0x40000000}) {
        host.clearKeptRequests();
        WideTextHost wide{count, u""};
        answerTexts(wide);
        EXPECT_THROW(pin.getWideText(), std::bad_alloc) << count;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(GuiRequest::getWideText)) << count;
    }
}

} // namespace
} // namespace zintrel
