// GuiPinRef::readWideText: the host's wide text read within the call, on the
// stack for short texts and in a zeroed heap block beyond, never thrown for.

#include "frame/gui/GuiPinRef.h"
#include "frame/gui/SEGUI_base.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

using test::AllocationScope;
using host::HostRequest;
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
        // Room reserved beforehand: the reader's copy allocates nothing.
        std::u16string seen;
        seen.reserve(c.expected.size() + 1);
        const void* seenAt = nullptr;
        dirtyTheStack();
        AllocationScope allocations;
        const bool read = pin.readWideText([&](std::u16string_view text) {
            ++readerCalls;
            seen.assign(text);
            seenAt = text.data();
        });
        const std::int64_t made = allocations.allocations();

        EXPECT_TRUE(read) << c.name;
        EXPECT_EQ(readerCalls, 1) << c.name;
        EXPECT_TRUE(seen == c.expected) << c.name << ": " << seen.size() << " characters, expected "
                                        << c.expected.size();
        // The reader reads the host's characters where the host wrote them.
        EXPECT_EQ(seenAt, wide.buffer) << c.name;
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
        const bool read = pin.readWideText([&readerCalled](std::u16string_view) { readerCalled = true; });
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
    EXPECT_TRUE(pin.readWideText([&seen](std::u16string_view text) { seen.assign(text); }));
    EXPECT_TRUE(seen == u"abc");
}

// The end may be found by the caller, on a pass it makes anyway: it is asked
// once, after the host has written, with the buffer and the count, and an
// answer past the count is held to the count.
TEST_F(ReadWideTextTest, FindEndSeesTheWholeBufferOnceAndIsHeldToTheCount) {
    struct Case {
        const char* name;
        std::int32_t count;
        std::size_t endAnswer;
        std::size_t expectedLength;
    };
    for (const Case& c : {Case{"stack, end inside", 10, 4, 4}, Case{"stack, end past the count", 10, 50, 10},
                          Case{"heap, end inside", stackRoom + 10, 7, 7},
                          Case{"heap, end past the count", stackRoom + 10, 1u << 20, static_cast<std::size_t>(stackRoom + 10)}}) {
        WideTextHost wide{c.count, std::u16string(static_cast<std::size_t>(c.count), u'w')};
        answerTexts(wide);
        std::vector<std::pair<const void*, std::size_t>> findEndCalls;
        std::size_t length = 0;
        const bool read = pin.readWideText(
            [&](const char16_t* characters, std::size_t room) {
                findEndCalls.emplace_back(characters, room);
                return c.endAnswer;
            },
            [&length](std::u16string_view text) { length = text.size(); });
        EXPECT_TRUE(read) << c.name;
        ASSERT_EQ(findEndCalls.size(), 1u) << c.name;
        EXPECT_EQ(findEndCalls[0].first, wide.buffer) << c.name;
        EXPECT_EQ(findEndCalls[0].second, static_cast<std::size_t>(c.count)) << c.name;
        EXPECT_EQ(length, c.expectedLength) << c.name;
    }
}

// For a text on the stack, the scan that finds the end reads whole blocks:
// past the count, the buffer it is handed holds zeros up to the padded room,
// on a stack that held something else before, whatever the host wrote.
TEST_F(ReadWideTextTest, FindEndSeesZerosPastTheCountUpToThePaddedRoomOnTheStack) {
    for (const std::int32_t count : {0, 1, 15, 16, 17, 63, 64, 65, 200, stackRoom - 1, stackRoom}) {
        WideTextHost wide{count, std::u16string(static_cast<std::size_t>(count), u'w')};
        answerTexts(wide);
        const auto room = static_cast<std::size_t>(count);
        const std::size_t padded = GuiPinRef::paddedWideRoom(room);
        bool paddingIsZero = false;
        dirtyTheStack();
        const bool read = pin.readWideText(
            [&](const char16_t* characters, std::size_t given) {
                paddingIsZero = given == room && std::all_of(characters + room, characters + padded,
                                                             [](char16_t c) { return c == u'\0'; });
                return given;
            },
            [](std::u16string_view) {});
        EXPECT_TRUE(read) << count;
        EXPECT_GT(padded, room) << count;
        EXPECT_EQ(padded % GuiPinRef::wideTextBlock, 0u) << count;
        EXPECT_TRUE(paddingIsZero) << count;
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
    EXPECT_TRUE(gui.getPin(1).readWideText([&seen](std::u16string_view text) { seen.assign(text); }));
    EXPECT_TRUE(seen == u"a,b,c");
    ASSERT_EQ(host.keptRequests().size(), 2u);
    EXPECT_EQ(host.keptRequests()[1].index, 1);
    EXPECT_EQ(host.keptRequests()[1].record, gui.hostRecord());
    EXPECT_TRUE(otherHost.keptRequests().empty());
}

// getWideText keeps its own shape beside the new form, over the same requests.
TEST_F(ReadWideTextTest, GetWideTextStillThrowsForACountNoBufferHolds) {
    WideTextHost wide{-1, u""};
    answerTexts(wide);
    EXPECT_THROW(pin.getWideText(), std::bad_alloc);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(GuiRequest::getWideText));
}

} // namespace
} // namespace zintrel
