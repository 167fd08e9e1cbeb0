#include "abi/CallingConvention.h"
#include "frame/gui/GuiPinRef.h"
#include "frame/gui/SEGUI_base.h"

#include "support/CountingAllocator.h"
#include "host/kit/DeclaredPin.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::AllocationScope;
using test::TestHost;
using Request = host::HostRequest;
using enum GuiRequest;
using ::testing::ElementsAre;

std::uint32_t bitsOf(float number) { return std::bit_cast<std::uint32_t>(number); }

// The host's answer to request 7: the address of its text in a 32-bit word.
std::int32_t answerWithAddress(const char* text) {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(text));
}

// Declarations 0 to `index`, of which only `index` is a GUI pin.
std::vector<host::DeclaredPin> guiPinAt(std::int32_t index) {
    std::vector<host::DeclaredPin> declarations;
    for (std::int32_t at = 0; at <= index; ++at) {
        PinProperties properties{};
        if (at == index) {
            properties.datatype = 8;
            properties.flags = pinFlagGui;
        }
        declarations.push_back(host::DeclaredPin::read(at, properties));
    }
    return declarations;
}

// One GUI-side instance of the frame's class on the test host, which holds
// its GUI pin 3.
class GuiPinRefTest : public ::testing::Test {
protected:
    GuiPinRefTest() {
        host.declarePins(0, guiPinAt(3));
        host.adopt(gui.hostRecord(), host::Side::gui);
    }

    host::HostPin& hostPin() { return host.guiPin(gui.hostRecord(), 3); }

    TestHost host;
    SEGUI_base gui{TestHost::requestFunction(), 0};
    GuiPinRef pin{3, &gui};
};

TEST_F(GuiPinRefTest, EachOperationSendsItsRequestWithTheReferenceIndex) {
    struct Case {
        const char* operation;
        std::function<void(const GuiPinRef&)> run;
        GuiRequest request;
        std::int32_t value;
        bool hasPointer;
        std::uint32_t floatBits;
    };
    const std::vector<Case> cases = {
        {"setText", [](const GuiPinRef& p) { p.setText("abc"); }, setText, 0, true, 0},
        {"setText(std::string)", [](const GuiPinRef& p) { p.setText(std::string("abc")); }, setText, 0, true, 0},
        {"setText(text, length)", [](const GuiPinRef& p) { p.setText("abc", 3); }, setText, 0, true, 0},
        {"getText", [](const GuiPinRef& p) { p.getText(); }, getText, 0, false, 0},
        {"readText",
         [](const GuiPinRef& p) {
             std::array<char, 8> buffer{};
             p.readText(buffer);
         },
         getText, 0, false, 0},
        {"getInt", [](const GuiPinRef& p) { p.getInt(); }, getValue, 0, true, 0},
        {"getFloat", [](const GuiPinRef& p) { p.getFloat(); }, getValue, 0, true, 0},
        {"setInt(7)", [](const GuiPinRef& p) { p.setInt(7); }, setValue, 7, false, 0},
        {"setInt(-1)", [](const GuiPinRef& p) { p.setInt(-1); }, setValue, -1, false, 0},
        {"setFloat(0.25)", [](const GuiPinRef& p) { p.setFloat(0.25f); }, setValue, 0, false, 0x3E800000},
        {"setFloat(-0.0)", [](const GuiPinRef& p) { p.setFloat(-0.0f); }, setValue, 0, false, 0x80000000},
    };
    for (const Case& c : cases) {
        host.clearKeptRequests();
        c.run(pin);
        ASSERT_EQ(host.keptRequests().size(), 1u) << c.operation;
        const Request& request = host.keptRequests().front();
        EXPECT_EQ(request.record, gui.hostRecord()) << c.operation;
        EXPECT_EQ(request.request, codeNumber(c.request)) << c.operation;
        EXPECT_EQ(request.index, 3) << c.operation;
        EXPECT_EQ(request.value, c.value) << c.operation;
        EXPECT_EQ(request.pointer != nullptr, c.hasPointer) << c.operation;
        EXPECT_EQ(bitsOf(request.number), c.floatBits) << c.operation;
    }
}

TEST_F(GuiPinRefTest, SetTextLendsTheZeroTerminatedCharactersForTheCall) {
    std::vector<std::string> seen;
    host.setBeforeAnswer([&seen](const Request& request) {
        if (request.request == codeNumber(setText)) {
            const char* text = static_cast<const char*>(request.pointer);
            seen.emplace_back(text, std::strlen(text) + 1);
        }
    });
    pin.setText("abc");
    pin.setText("");
    EXPECT_THAT(seen, ElementsAre(std::string("abc\0", 4), std::string("\0", 1)));
}

TEST_F(GuiPinRefTest, GetTextCopiesUpToTheFirstZeroAndReadsNullAsEmpty) {
    struct Case {
        const char* name;
        std::string pinText;
        // An unsound host's answer in place of the address of the pin's text.
        std::optional<const char*> unsoundAnswer;
        std::string expected;
    };
    static const char withZero[] = "ab\0cd";
    for (const Case& c : {Case{"text", "hello", std::nullopt, "hello"}, Case{"empty text", "", std::nullopt, ""},
                          Case{"zero inside", "", withZero, "ab"}, Case{"null answer", "", nullptr, ""}}) {
        hostPin().setNarrowText(c.pinText);
        host.clearAnswers();
        if (c.unsoundAnswer) {
            host.answer(getText, answerWithAddress(*c.unsoundAnswer));
        }
        EXPECT_EQ(pin.getText(), c.expected) << c.name;
    }
}

// The zero-terminated form lends the caller's own characters; the counted
// form lends a zero-terminated copy of exactly the count's characters, on the
// stack or from the heap, and neither asks operator new for anything.
TEST_F(GuiPinRefTest, SetTextWithoutAllocatingSendsTheCountedCharactersZeroTerminated) {
    const std::string longText(5000, 'x');
    const std::string source = "abcdef";
    std::vector<std::string> seen;
    std::vector<const void*> pointers;
    // Answered in the host's place, which would keep a copy of the text on
    // the heap.
    // The test's own copies are not counted against the frame.
    std::int64_t testAllocations = 0;
    host.answer(setText, [&](const Request& request) {
        test::AllocationFailurePause pause;
        const std::int64_t before = test::allocationCounts().allocations;
        const char* text = static_cast<const char*>(request.pointer);
        seen.emplace_back(text, std::strlen(text) + 1);
        pointers.push_back(request.pointer);
        testAllocations += test::allocationCounts().allocations - before;
        return 0;
    });
    const std::size_t stackRoom = GuiPinRef::stackNarrowTextRoom;
    AllocationScope scope;
    test::failAllocation(1, true);
    pin.setText(source.c_str());
    const bool shortSent = pin.setText(source.data(), 3) && pin.setText(source.data(), 0);
    bool sent = true;
    for (const std::size_t length : {stackRoom - 1, stackRoom, longText.size()}) {
        sent = pin.setText(longText.data(), length) && sent;
    }
    const std::int64_t frameAllocations = scope.allocations() - testAllocations;
    test::clearAllocationFailure();
    EXPECT_TRUE(shortSent && sent);
    EXPECT_EQ(frameAllocations, 0);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(pointers[0], source.c_str());
    EXPECT_EQ(seen[0], std::string("abcdef\0", 7));
    EXPECT_EQ(seen[1], std::string("abc\0", 4));
    EXPECT_NE(pointers[1], source.data());
    EXPECT_EQ(seen[2], std::string("\0", 1));
    EXPECT_EQ(seen[3], std::string(stackRoom - 1, 'x') + '\0');
    EXPECT_EQ(seen[4], std::string(stackRoom, 'x') + '\0');
    EXPECT_EQ(seen[5], longText + '\0');
}

TEST_F(GuiPinRefTest, ReadTextCopiesWhatFitsWithItsZeroAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string pinText;
        std::optional<const char*> unsoundAnswer;
        std::size_t bufferSize;
        std::optional<std::size_t> expected;
        std::string expectedBuffer; // up to and with the first zero
    };
    static const char withZero[] = "ab\0cd";
    const Case cases[] = {
        {"room to spare", "hello", std::nullopt, 16, 5, std::string("hello\0", 6)},
        {"exactly the text and its zero", "hello", std::nullopt, 6, 5, std::string("hello\0", 6)},
        {"no room for the zero", "hello", std::nullopt, 5, std::nullopt, std::string("\0", 1)},
        {"empty text", "", std::nullopt, 1, 0, std::string("\0", 1)},
        {"a zero inside", "", withZero, 3, 2, std::string("ab\0", 3)},
        {"null answer", "", nullptr, 4, 0, std::string("\0", 1)},
        {"no buffer", "", std::nullopt, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        hostPin().setNarrowText(c.pinText);
        host.clearAnswers();
        if (c.unsoundAnswer) {
            host.answer(getText, answerWithAddress(*c.unsoundAnswer));
        }
        // A guard byte past the buffer shows any write beyond it.
        std::vector<char> memory(c.bufferSize + 1, '#');
        AllocationScope scope;
        test::failAllocation(1, true);
        const std::optional<std::size_t> length = pin.readText(std::span<char>(memory.data(), c.bufferSize));
        test::clearAllocationFailure();
        EXPECT_EQ(length, c.expected) << c.name;
        EXPECT_EQ(scope.allocations(), 0) << c.name;
        EXPECT_EQ(std::string(memory.data(), c.expectedBuffer.size()), c.expectedBuffer) << c.name;
        EXPECT_EQ(memory.back(), '#') << c.name;
    }
}

TEST_F(GuiPinRefTest, GetIntAndGetFloatReadTheSameFourBytesWithoutConversion) {
    hostPin().setBits(0x3F800000);
    EXPECT_EQ(pin.getInt(), 0x3F800000);
    EXPECT_EQ(pin.getFloat(), 1.0f);
    hostPin().setBits(static_cast<std::int32_t>(0xC0490FDB));
    EXPECT_EQ(pin.getInt(), static_cast<std::int32_t>(0xC0490FDB));
    EXPECT_EQ(bitsOf(pin.getFloat()), 0xC0490FDBu);

    ASSERT_EQ(host.keptRequests().size(), 4u);
    for (const Request& request : host.keptRequests()) {
        EXPECT_EQ(request.request, codeNumber(getValue));
        EXPECT_EQ(request.index, 3);
        EXPECT_EQ(request.value, 0);
        EXPECT_NE(request.pointer, nullptr);
        EXPECT_EQ(bitsOf(request.number), 0u);
    }
}

TEST_F(GuiPinRefTest, AValueTheHostDoesNotWriteReadsAsZero) {
    // What the host would write, were it to write.
    hostPin().setBits(0x3F800000);
    host.answer(getValue, 99);
    EXPECT_EQ(pin.getInt(), 0);
    EXPECT_EQ(bitsOf(pin.getFloat()), 0u);
}

// The host answers request 17 first with `count`, then writes at most as many
// characters as the buffer holds of `written`, the pin's text, and no zero of
// its own.
void answerWideText(TestHost& host, host::HostPin& pin, std::int32_t count, std::u16string written) {
    host.setAnswers({.textCount = host::TextCountAnswer::fixed, .fixedTextCount = count, .textZero = false});
    pin.setText(std::move(written));
}

// Notes in `live` the live allocations when the host starts writing the text.
void noteLiveDuringWrite(TestHost& host, std::int64_t& live) {
    host.setBeforeAnswer([&live](const Request& request) {
        if (request.request == codeNumber(getWideText) && request.pointer != nullptr) {
            live = test::allocationCounts().live();
        }
    });
}

TEST_F(GuiPinRefTest, GetWideTextReadsTheCountThenLetsTheHostWriteAtMostThat) {
    const std::u16string longText(40, u'w');
    struct Case {
        const char* name;
        std::int32_t count;
        std::u16string written;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"zero and one more after the text", 5, std::u16string(u"abc\0x", 5), u"abc"},
        {"count 0", 0, u"", u""},
        {"no zero within the count", 3, u"xyz", u"xyz"},
        {"only the zero", 1, std::u16string(1, u'\0'), u""},
        {"host writes nothing", 4, u"", u""},
        {"text beyond the short-string room", 41, longText + u'\0', longText},
        {"zero well inside a long count", 200, longText + longText + u'\0' + longText, longText + longText},
        {"no zero within a long count", 100, std::u16string(100, u'n'), std::u16string(100, u'n')},
        {"announced 1000, wrote 8", 1000, std::u16string(u"abcdefgh\0", 9), u"abcdefgh"},
        {"announced 1000, wrote a short-string text", 1000, std::u16string(u"abc\0", 4), u"abc"},
        {"wrote all it announced but the zero's place", 50, std::u16string(48, u'q') + u'\0', std::u16string(48, u'q')},
        {"a text past the stack's room", 9000, std::u16string(8999, u'h') + u'\0', std::u16string(8999, u'h')},
        {"past the stack's room, a short text", 9000, std::u16string(u"a,b\0", 4), u"a,b"},
    };
    const std::size_t shortStringRoom = std::u16string().capacity();
    std::int64_t liveDuringWriting = -1;
    noteLiveDuringWrite(host, liveDuringWriting);
    for (const Case& c : cases) {
        host.clearKeptRequests();
        answerWideText(host, hostPin(), c.count, c.written);
        liveDuringWriting = -1;
        std::optional<AllocationScope> allocations(std::in_place);
        const std::int64_t liveBefore = test::allocationCounts().live();

        std::optional<std::u16string> received(pin.getWideText());
        const std::int64_t made = allocations->allocations();
        const std::int64_t frees = allocations->frees();
        const std::int64_t liveWithText = allocations->live();
        const bool textAsExpected = *received == c.expected;
        received.reset();
        const std::int64_t liveAfterText = allocations->live();
        allocations.reset();

        EXPECT_TRUE(textAsExpected) << c.name;
        ASSERT_EQ(host.keptRequests().size(), 2u) << c.name;
        const Request& query = host.keptRequests()[0];
        const Request& fill = host.keptRequests()[1];
        EXPECT_EQ(query.request, codeNumber(getWideText)) << c.name;
        EXPECT_EQ(query.index, 3) << c.name;
        EXPECT_EQ(query.value, 0) << c.name;
        EXPECT_EQ(query.pointer, nullptr) << c.name;
        EXPECT_EQ(bitsOf(query.number), 0u) << c.name;
        EXPECT_EQ(fill.request, codeNumber(getWideText)) << c.name;
        EXPECT_EQ(fill.index, 3) << c.name;
        EXPECT_EQ(fill.value, c.count) << c.name;
        EXPECT_NE(fill.pointer, nullptr) << c.name;
        EXPECT_EQ(bitsOf(fill.number), 0u) << c.name;
        EXPECT_EQ(fill.record, gui.hostRecord()) << c.name;
        // The host writes into the read's own buffer, on the stack for these
        // counts and from calloc past them, never from operator new; the text
        // is then copied once, to a string of its own, which allocates only
        // when it is longer than the string's own room. Nothing is released
        // within the call: no surplus is made to be released.
        const std::int64_t textAllocations = c.expected.size() > shortStringRoom ? 1 : 0;
        EXPECT_EQ(liveDuringWriting, liveBefore) << c.name;
        EXPECT_EQ(made, textAllocations) << c.name;
        EXPECT_EQ(frees, 0) << c.name;
        EXPECT_EQ(liveWithText, textAllocations) << c.name;
        EXPECT_EQ(liveAfterText, 0) << c.name;
    }
}

TEST_F(GuiPinRefTest, GetWideTextFailsAsOutOfMemoryForACountNoBufferCanHold) {
    struct Case {
        const char* name;
        std::int32_t count;
        std::int64_t allocationsTried;
    };
    // Negative counts are refused by the size check itself: no allocation is
    // even tried. The largest positive count asks for 0xFFFFFFFE bytes, which
    // a 32-bit process cannot be granted (a wider one might be).
    std::vector<Case> cases = {Case{"-1", -1, 0}, Case{"most negative", std::numeric_limits<std::int32_t>::min(), 0},
                               Case{"-2", -2, 0}};
    if (ZINTREL_ABI_32BIT) {
        cases.push_back(Case{"largest", std::numeric_limits<std::int32_t>::max(), 0});
    }
    for (const Case& c : cases) {
        host.clearKeptRequests();
        answerWideText(host, hostPin(), c.count, u"abc");
        bool refused = false;
        std::optional<AllocationScope> allocations(std::in_place);
        try {
            pin.getWideText();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        const std::int64_t made = allocations->allocations();
        const std::int64_t live = allocations->live();
        const std::int64_t failures = allocations->failures();
        allocations.reset();
        EXPECT_TRUE(refused) << c.name;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText)) << c.name;
        EXPECT_EQ(made, c.allocationsTried) << c.name;
        EXPECT_EQ(failures, 0) << c.name;
        EXPECT_EQ(live, 0) << c.name;
    }
}

// The copy is the one allocation getWideText makes through operator new:
// refused, it is running out of memory after both requests, and the read's
// buffer, on the stack or the heap, is gone with it.
TEST_F(GuiPinRefTest, GetWideTextFailsAsOutOfMemoryWhenTheCopyIsRefused) {
    for (const std::u16string& text :
         {std::u16string(u"a text past the short-string room"), std::u16string(GuiPinRef::stackTextRoom + 100, u'h')}) {
        host.clearKeptRequests();
        hostPin().setText(text);
        bool refused = false;
        std::optional<AllocationScope> allocations(std::in_place);
        test::failAllocation(1);
        try {
            pin.getWideText();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        const std::int64_t live = allocations->live();
        const std::int64_t failures = allocations->failures();
        allocations.reset();
        EXPECT_TRUE(refused) << text.size();
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText)) << text.size();
        EXPECT_EQ(failures, 1) << text.size();
        EXPECT_EQ(live, 0) << text.size();
        // The next call works again.
        EXPECT_TRUE(pin.getWideText() == text) << text.size();
    }
}

TEST(GetPin, HandsOutOneSharedReferenceNamingTheLatestPinAndInstance) {
    TestHost hostA;
    TestHost hostB;
    hostB.declarePins(0, guiPinAt(0));
    SEGUI_base a{TestHost::requestFunction(), 1};
    SEGUI_base b{TestHost::requestFunction(), 2};
    hostA.adopt(a.hostRecord(), host::Side::gui);
    hostB.adopt(b.hostRecord(), host::Side::gui);

    GuiPinRef& first = a.getPin(1);
    EXPECT_EQ(first.getIndex(), 1);
    EXPECT_EQ(first.getOwner(), &a);
    GuiPinRef& second = b.getPin(0);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.getIndex(), 0);
    EXPECT_EQ(first.getOwner(), &b);
    EXPECT_TRUE(hostA.keptRequests().empty());
    EXPECT_TRUE(hostB.keptRequests().empty());

    // An access through the first result now goes out through B.
    first.setInt(9);
    EXPECT_TRUE(hostA.keptRequests().empty());
    ASSERT_EQ(hostB.keptRequests().size(), 1u);
    EXPECT_EQ(hostB.keptRequests()[0].record, b.hostRecord());
    EXPECT_EQ(hostB.keptRequests()[0].index, 0);
    EXPECT_EQ(hostB.keptRequests()[0].value, 9);
    EXPECT_EQ(hostB.guiPin(b.hostRecord(), 0).intValue(), 9);
}

// Calls `getPin` inside the handler and records what the dispatcher's own
// reference named afterwards.
class RepointingGui : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    void guiPinChanged(GuiPinRef* pin) override {
        GuiPinRef& shared = getPin(5);
        sharedDiffers = &shared != pin;
        indexAfter = pin->getIndex();
        ownerAfter = pin->getOwner();
    }
    bool sharedDiffers = false;
    std::int32_t indexAfter = -1;
    SEGUI_base* ownerAfter = nullptr;
};

TEST(GetPin, LeavesTheReferenceThatTheDispatcherPassesIntact) {
    RepointingGui gui{nullptr, 0};
    EXPECT_EQ(gui.hostRecord()->dispatcher(gui.hostRecord(), codeNumber(GuiOpcode::guiPinChanged), 1, 0, nullptr, 0.0f),
              0);
    EXPECT_TRUE(gui.sharedDiffers);
    EXPECT_EQ(gui.indexAfter, 1);
    EXPECT_EQ(gui.ownerAfter, &gui);
}

} // namespace
} // namespace zintrel
