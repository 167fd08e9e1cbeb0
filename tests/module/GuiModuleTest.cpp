// The module's GUI side at work, driven as the host drives it: through the
// record that `makeModule` answers, with a host that holds the two pins.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/kit/LoadedLibrary.h"
#include "module/EntryPoints.h"
#include "module/GuiModule.h"

#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zintrel {
namespace {

using test::AllocationScope;
using test::TestHost;
using Request = host::HostRequest;
using enum GuiRequest;
using ::testing::ElementsAre;

// The module's two GUI pins: the position, a float, and the list selection,
// whose text is the list.
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf(float number) { return std::bit_cast<std::uint32_t>(number); }

// A list text of `count` labels in list form.
std::u16string labels(std::int32_t count) {
    std::u16string text;
    for (std::int32_t item = 0; item < count; ++item) {
        if (item > 0) {
            text += u',';
        }
        text += u"item";
        for (const char digit : std::to_string(item)) {
            text += static_cast<char16_t>(digit);
        }
    }
    return text;
}

// The two pins of one GUI-side instance, as its host holds them. The list
// text is kept here while the pin shows it.
class ModulePins {
public:
    ModulePins(TestHost& host, const void* record) : host(host), record(record) {}
    ModulePins(const ModulePins&) = delete;
    ModulePins& operator=(const ModulePins&) = delete;

    void setListText(std::u16string text) {
        list = std::move(text);
        host.guiPin(record, listPin).showText(list);
    }
    const std::u16string& listText() const noexcept { return list; }
    void setPosition(float position) { host.guiPin(record, positionPin).setFloat(position); }
    void setListValue(std::int32_t value) { host.guiPin(record, listPin).setInt(value); }
    std::int32_t listValue() const { return host.guiPin(record, listPin).intValue(); }

private:
    TestHost& host;
    const void* record;
    std::u16string list;
};

// The first answer to request 17 is `count`; unset, the text's length with
// its zero when the host writes one.
void answerTextCount(TestHost& host, std::optional<std::int32_t> count) {
    host::HostAnswers answers = host.answers();
    answers.textCount = count ? host::TextCountAnswer::fixed : host::TextCountAnswer::honest;
    answers.fixedTextCount = count.value_or(0);
    host.setAnswers(answers);
}

// One GUI-side instance on the test host, made either by the entry point
// linked into the test or by the built library loaded by path.
class GuiModuleHarness {
public:
    explicit GuiModuleHarness(bool loadTheLibrary)
        : library(loadTheLibrary ? loaded() : std::nullopt),
          host(library ? library->getModuleProperties() : &getModuleProperties,
               library ? library->makeModule() : &makeModule),
          record(static_cast<SEGUIRecord*>(host.create(InstanceType::gui, 0x77))), pins(host, record) {
        if (record == nullptr) {
            ADD_FAILURE() << "makeModule refused the GUI-side instance";
        } else {
            pins.setListText(u"");
        }
    }

    ~GuiModuleHarness() {
        if (record != nullptr) {
            host.end(record);
        }
    }

    GuiModuleHarness(const GuiModuleHarness&) = delete;
    GuiModuleHarness& operator=(const GuiModuleHarness&) = delete;

    // The host reports that `pin` changed (opcode 7).
    std::int32_t report(std::int32_t pin) { return host.reportChange(record, pin); }

    // Makes the host report every write back at once, as some hosts do (or
    // no longer). It does not report the writes of a nested call, so that a
    // module that writes there fails the test instead of recursing without end.
    void reportWritesBackAtOnce(bool atOnce = true) {
        host::HostAnswers answers = host.answers();
        answers.reportBack = atOnce;
        answers.reportBackLimit = 2;
        host.setAnswers(answers);
    }

private:
    static std::optional<host::LoadedLibrary> loaded() {
        std::string error;
        auto library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
        if (!library) {
            ADD_FAILURE() << error;
        }
        return library;
    }

    std::optional<host::LoadedLibrary> library;

public:
    TestHost host;
    SEGUIRecord* record = nullptr;
    ModulePins pins;
};

class GuiModuleTest : public ::testing::TestWithParam<bool> {
protected:
    GuiModuleHarness module{GetParam()};
    TestHost& host = module.host;
    ModulePins& pins = module.pins;

    void SetUp() override { ASSERT_NE(module.record, nullptr); }

    // Checks that `requests`, from `first` on, are the four reads of one call.
    void expectTheFourReads(std::size_t first, const char* name) const {
        const std::vector<Request>& requests = host.keptRequests();
        ASSERT_GE(requests.size(), first + 4) << name;
        const Request& count = requests[first];
        const Request& text = requests[first + 1];
        const Request& listValue = requests[first + 2];
        const Request& position = requests[first + 3];
        for (const Request* request : {&count, &text, &listValue, &position}) {
            EXPECT_EQ(request->record, module.record) << name;
            EXPECT_EQ(bitsOf(request->number), 0u) << name;
        }
        EXPECT_EQ(count.request, codeNumber(getWideText)) << name;
        EXPECT_EQ(count.index, 1) << name;
        EXPECT_EQ(count.value, 0) << name;
        EXPECT_EQ(count.pointer, nullptr) << name;
        EXPECT_EQ(text.request, codeNumber(getWideText)) << name;
        EXPECT_EQ(text.index, 1) << name;
        EXPECT_EQ(text.value, static_cast<std::int32_t>(pins.listText().size()) + 1) << name;
        EXPECT_NE(text.pointer, nullptr) << name;
        EXPECT_EQ(listValue.request, codeNumber(getValue)) << name;
        EXPECT_EQ(listValue.index, 1) << name;
        EXPECT_EQ(listValue.value, 0) << name;
        EXPECT_NE(listValue.pointer, nullptr) << name;
        EXPECT_EQ(position.request, codeNumber(getValue)) << name;
        EXPECT_EQ(position.index, 0) << name;
        EXPECT_EQ(position.value, 0) << name;
        EXPECT_NE(position.pointer, nullptr) << name;
    }
};

TEST_P(GuiModuleTest, OneReportReadsTextListValueAndPositionThenWritesOnce) {
    pins.setListText(u"a,b,c,d");
    pins.setPosition(0.01f);
    EXPECT_EQ(module.report(0), 0);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue));
    expectTheFourReads(0, "position changed");
    const Request& write = host.keptRequests().back();
    EXPECT_EQ(write.record, module.record);
    EXPECT_EQ(write.index, 1);
    EXPECT_EQ(write.value, 1);
    EXPECT_EQ(write.pointer, nullptr);
    EXPECT_EQ(bitsOf(write.number), 0u);
    EXPECT_EQ(pins.listValue(), 1);

    host.clearKeptRequests();
    pins.setListValue(-1);
    EXPECT_EQ(module.report(1), 0);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue));
    expectTheFourReads(0, "list changed");
    const Request& move = host.keptRequests().back();
    EXPECT_EQ(move.index, 0);
    EXPECT_EQ(move.value, 0);
    EXPECT_EQ(move.pointer, nullptr);
    EXPECT_EQ(bitsOf(move.number), 0xBEAAAAABu); // -0.3333333432674407958984375
}

TEST_P(GuiModuleTest, WritesTheOtherPinToTheBitOrNothing) {
    struct Case {
        const char* name;
        std::u16string listText;
        float position;
        std::int32_t listValue;
        std::int32_t changedPin;
        std::optional<std::int32_t> writtenItem;  // written to pin 1
        std::optional<std::uint32_t> writtenBits; // written to pin 0
    };
    const std::u16string four = u"a,b,c,d";
    const std::u16string six = u"a,b,c,d,e,f";
    const std::vector<Case> cases = {
        {"4 items, position 0.0", four, 0.0f, 9, 0, 0, {}},
        {"4 items, position 0.01 is a ceiling", four, 0.01f, 9, 0, 1, {}},
        {"4 items, the float nearest 1/3", four, 0.3333333432674407958984375f, 9, 0, 1, {}},
        {"4 items, position -0.5", four, -0.5f, 9, 0, 0, {}},
        {"4 items, position 1.5 selects none", four, 1.5f, 9, 0, -1, {}},
        {"4 items, position not a number selects none", four, notANumber, 9, 0, -1, {}},
        {"26 items, position 1.0 lies above the last place", labels(26), 1.0f, 9, 0, -1, {}},
        {"6 items, position 0.6000000238", six, 0.60000002384185791015625f, 9, 0, 4, {}},
        {"6 items, list value 3", six, 0.5f, 3, 1, {}, 0x3F19999A},
        {"4 items, list value -1", four, 0.5f, -1, 1, {}, 0xBEAAAAAB},
        {"4 items, list value 5", four, 0.5f, 5, 1, {}, 0x3FD55555},
        {"4 items, list value 3", four, 0.5f, 3, 1, {}, 0x3F800000},
        {"range of 5, the list value is the index, not the item's value", u"range 1,5", 0.5f, 9, 0, 2, {}},
        {"range of 5, list value 1", u"range 1,5", 0.0f, 1, 1, {}, 0x3E800000},
        {"one item, position changed", u"solo", 0.5f, 0, 0, {}, {}},
        {"one item, list changed", u"solo", 0.5f, 0, 1, {}, {}},
        {"empty text is one item", u"", 0.5f, 0, 1, {}, {}},
        {"pin 2 changed", four, 0.5f, 1, 2, {}, {}},
        {"pin -1 changed", four, 0.5f, 1, -1, {}, {}},
    };
    for (const Case& c : cases) {
        host.clearKeptRequests();
        pins.setListText(c.listText);
        pins.setPosition(c.position);
        pins.setListValue(c.listValue);
        EXPECT_EQ(module.report(c.changedPin), 0) << c.name;
        expectTheFourReads(0, c.name);
        const std::vector<Request> writes = host.keptRequests(setValue);
        const bool expectsWrite = c.writtenItem.has_value() || c.writtenBits.has_value();
        ASSERT_EQ(host.keptRequests().size(), expectsWrite ? 5u : 4u) << c.name;
        if (c.writtenItem) {
            ASSERT_EQ(writes.size(), 1u) << c.name;
            EXPECT_EQ(writes[0].index, 1) << c.name;
            EXPECT_EQ(writes[0].value, *c.writtenItem) << c.name;
            EXPECT_EQ(bitsOf(writes[0].number), 0u) << c.name;
        }
        if (c.writtenBits) {
            ASSERT_EQ(writes.size(), 1u) << c.name;
            EXPECT_EQ(writes[0].index, 0) << c.name;
            EXPECT_EQ(writes[0].value, 0) << c.name;
            EXPECT_EQ(bitsOf(writes[0].number), *c.writtenBits) << c.name;
        }
    }
}

TEST_P(GuiModuleTest, AReportBackDuringTheWriteReadsAndWritesNothing) {
    module.reportWritesBackAtOnce();
    pins.setListText(u"a,b,c,d");
    for (const std::int32_t changed : {0, 1}) {
        host.clearKeptRequests();
        pins.setPosition(0.5f);
        pins.setListValue(2);
        EXPECT_EQ(module.report(changed), 0) << "pin " << changed;
        // The outer call's reads and write, then the nested call's reads.
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue,
                                                        getWideText, getWideText, getValue, getValue))
            << "pin " << changed;
        expectTheFourReads(5, "nested call");
        ASSERT_EQ(host.keptRequests(setValue).size(), 1u);
        EXPECT_EQ(host.keptRequests(setValue)[0].index, 1 - changed);
    }
    // `updating` was cleared each time: a report after the handler returned
    // runs normally and writes again.
    module.reportWritesBackAtOnce(false);
    host.clearKeptRequests();
    EXPECT_EQ(module.report(0), 0);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue));
}

TEST_P(GuiModuleTest, ACountThatNoBufferHoldsEndsTheCallWithoutAWrite) {
    pins.setListText(u"a,b,c,d");
    pins.setPosition(0.5f);
    for (const std::int32_t count : {-1, std::numeric_limits<std::int32_t>::min()}) {
        host.clearKeptRequests();
        answerTextCount(host, count);
        EXPECT_EQ(module.report(0), 0) << count;
        EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText)) << count;
    }
    // Nothing stayed set: the next call with a sound count writes.
    answerTextCount(host, std::nullopt);
    host.clearKeptRequests();
    EXPECT_EQ(module.report(0), 0);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue));
}

TEST_P(GuiModuleTest, ACountOfZeroReadsAnEmptyTextOfOneItem) {
    pins.setListText(u"a,b,c,d");
    answerTextCount(host, 0);
    EXPECT_EQ(module.report(0), 0);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue));
    EXPECT_EQ(host.keptRequests()[1].value, 0);
    EXPECT_NE(host.keptRequests()[1].pointer, nullptr);
}

TEST_P(GuiModuleTest, ATextWithoutZeroIsTakenUpToTheCount) {
    struct Case {
        const char* name;
        std::int32_t count;
        float position;
        std::int32_t item;
    };
    // With the whole "a,b,c,d", position 0.5 selects item 2 of 4; cut to
    // "a,b" it selects item 1 of 2.
    for (const Case c : {Case{"count covers the text", 7, 0.5f, 2}, Case{"count cuts the text", 3, 0.5f, 1}}) {
        host.clearKeptRequests();
        pins.setListText(u"a,b,c,d");
        host.setAnswers({.textZero = false});
        answerTextCount(host, c.count);
        pins.setPosition(c.position);
        EXPECT_EQ(module.report(0), 0) << c.name;
        ASSERT_EQ(host.keptRequests(setValue).size(), 1u) << c.name;
        EXPECT_EQ(host.keptRequests(setValue)[0].value, c.item) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, GuiModuleTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(LoadedByPath, GuiModuleTest, ::testing::Values(true));

// Two GUI-side instances of one library, A and B, each on a host of its own.
// A's pins are a fixed point of the mapping (5 items, list value 2, position
// 0.5), so a report into A from anywhere leaves A's outer call writing
// position 0.5; B's two-item list would make it 2.0. B's host writes as many
// characters as it announced to B, as a host that keeps one count per record
// does, whatever count the request carries.
class TwoInstancesTest : public ::testing::TestWithParam<bool> {
protected:
    GuiModuleHarness a{GetParam()};
    GuiModuleHarness b{GetParam()};
    const std::u16string aText = u"a,b,c,d,e";
    const std::u16string bText = std::u16string(40, u'x') + u"," + std::u16string(40, u'y');

    void SetUp() override {
        ASSERT_NE(a.record, nullptr);
        ASSERT_NE(b.record, nullptr);
        a.pins.setListText(aText);
        a.pins.setListValue(2);
        a.pins.setPosition(0.5f);
        b.pins.setListText(bText);
        b.pins.setListValue(1);
        b.pins.setPosition(0.25f);
        b.host.setAfterAnswer([this](const Request& request) {
            if (request.request == codeNumber(getWideText) && request.pointer != nullptr) {
                auto* buffer = static_cast<char16_t*>(request.pointer);
                std::copy(bText.begin(), bText.end(), buffer);
                buffer[bText.size()] = u'\0';
            }
        });
    }
};

TEST_P(TwoInstancesTest, AReportFromInsideAnyRequestRedirectsNoneOfTheOuterCall) {
    struct Target {
        const char* name;
        bool intoB;
        std::int32_t pin;
    };
    // The requests of A's handler after a report of pin 1, in order.
    struct During {
        const char* name;
        std::size_t request;
    };
    const Target targets[] = {
        {"A's pin 1", false, 1}, {"A's pin 0", false, 0}, {"B's pin 1", true, 1}, {"B's pin 0", true, 0}};
    const During moments[] = {{"the first request 17", 0},
                              {"the second request 17", 1},
                              {"request 14 of the list value", 2},
                              {"request 14 of the position", 3},
                              {"request 15", 4}};
    for (const Target& target : targets) {
        for (const During& during : moments) {
            const std::string name = std::string("a report into ") + target.name + " from inside " + during.name;
            a.host.clearKeptRequests();
            b.host.clearKeptRequests();
            std::size_t seen = 0;
            bool reported = false;
            a.host.setAfterAnswer([&](const Request&) {
                if (!reported && seen++ == during.request) {
                    reported = true;
                    (target.intoB ? b : a).report(target.pin);
                }
            });
            EXPECT_EQ(a.report(1), 0) << name;
            a.host.setAfterAnswer(nullptr);
            EXPECT_TRUE(reported) << name;

            for (const Request& request : a.host.keptRequests()) {
                EXPECT_EQ(request.record, a.record) << name;
                if (request.request == codeNumber(getWideText)) {
                    EXPECT_EQ(request.index, 1) << name;
                    if (request.pointer != nullptr) {
                        EXPECT_EQ(request.value, static_cast<std::int32_t>(aText.size()) + 1) << name;
                    }
                }
            }
            if (target.intoB) {
                EXPECT_THAT(b.host.guiRequestCodes(),
                            ElementsAre(getWideText, getWideText, getValue, getValue, setValue))
                    << name;
                for (const Request& request : b.host.keptRequests()) {
                    EXPECT_EQ(request.record, b.record) << name;
                }
                const Request write = b.host.keptRequests().empty() ? Request{} : b.host.keptRequests().back();
                // Pin 1's value 1 of two items is position 1.0; position 0.25 selects item 1.
                EXPECT_EQ(write.index, 1 - target.pin) << name;
                if (target.pin == 1) {
                    EXPECT_EQ(bitsOf(write.number), bitsOf(1.0f)) << name;
                } else {
                    EXPECT_EQ(write.value, 1) << name;
                }
            } else {
                EXPECT_TRUE(b.host.keptRequests().empty()) << name;
            }
            // The outer call's write comes last, whatever the nested call did.
            const std::vector<Request> aWrites = a.host.keptRequests(setValue);
            if (aWrites.empty()) {
                ADD_FAILURE() << name << ": A's change was lost";
                continue;
            }
            EXPECT_EQ(aWrites.back().index, 0) << name;
            EXPECT_EQ(bitsOf(aWrites.back().number), bitsOf(0.5f)) << name;
            // A nested call into A during its own write reads and writes nothing.
            const bool nestedIntoAWrites = !target.intoB && during.request < 4;
            EXPECT_EQ(aWrites.size(), nestedIntoAWrites ? 2u : 1u) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, TwoInstancesTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(LoadedByPath, TwoInstancesTest, ::testing::Values(true));

// Allocation counts need the module's allocations to go through this
// program's operator new, so these use the class linked in. The handler is
// called directly, not through the dispatcher, so that it is the handler
// itself that must contain running out of memory.
class GuiModuleAllocationTest : public ::testing::Test {
protected:
    TestHost host{&getModuleProperties, &makeModule};
    GuiModule gui{TestHost::requestFunction(), 0x77};
    ModulePins pins{host, gui.hostRecord()};

    GuiModuleAllocationTest() {
        host.adopt(gui.hostRecord(), host::Side::gui);
        pins.setListText(u"");
    }
    ~GuiModuleAllocationTest() override { host.release(gui.hostRecord()); }

    struct Counts {
        std::int64_t allocations;
        std::int64_t live;
        std::int64_t failures;
        bool thrown;
    };

    // One handler call for `pin`, with the `failing`-th allocation made to
    // fail (0: none).
    Counts changedCounted(std::int32_t pin, std::int64_t failing = 0) {
        bool thrown = false;
        AllocationScope scope;
        if (failing > 0) {
            test::failAllocation(failing);
        }
        GuiPinRef changed{pin, &gui};
        try {
            gui.guiPinChanged(&changed);
        } catch (...) {
            thrown = true;
        }
        return {scope.allocations(), scope.live(), scope.failures(), thrown};
    }

    std::int32_t report(std::int32_t pin) {
        return gui.hostRecord()->dispatcher(gui.hostRecord(), codeNumber(GuiOpcode::guiPinChanged), pin, 0, nullptr,
                                            0.0f);
    }
};

const std::vector<std::u16string>& longLists() {
    static const std::vector<std::u16string> texts = {u"a,b,c,d", labels(5000), u"range 0,2000000000",
                                                      std::u16string(100000, u'x') + u",y"};
    return texts;
}

TEST_F(GuiModuleAllocationTest, OneCallAllocatesAtMostThreeTimesWhateverTheListLength) {
    for (const std::u16string& text : longLists()) {
        pins.setListText(text);
        pins.setPosition(0.25f);
        host.clearKeptRequests();
        const Counts counts = changedCounted(0);
        EXPECT_FALSE(counts.thrown);
        EXPECT_LE(counts.allocations, 3) << text.size() << " characters";
        EXPECT_EQ(counts.live, 0) << text.size() << " characters";
        EXPECT_EQ(host.keptRequests(setValue).size(), 1u) << text.size() << " characters";
    }
}

// The list text is read into a buffer of the call's own (on the stack, or
// from calloc for a long text), never through operator new: running out of it
// changes nothing.
TEST_F(GuiModuleAllocationTest, RunningOutOfOperatorNewChangesNothing) {
    for (const std::u16string& text : longLists()) {
        pins.setListText(text);
        pins.setPosition(0.25f);
        host.clearKeptRequests();
        EXPECT_EQ(changedCounted(0).allocations, 0) << text.size() << " characters";
        host.clearKeptRequests();
        test::failAllocation(1, true);
        const Counts counts = changedCounted(0);
        EXPECT_FALSE(counts.thrown) << text.size() << " characters";
        EXPECT_EQ(counts.failures, 0) << text.size() << " characters";
        EXPECT_EQ(counts.live, 0) << text.size() << " characters";
        EXPECT_EQ(host.keptRequests(setValue).size(), 1u) << text.size() << " characters";
    }
}

TEST_F(GuiModuleAllocationTest, RunningOutInANestedCallLeavesTheOuterWriteIntact) {
    pins.setListText(labels(40));
    pins.setPosition(0.5f);
    // The host reports the write back at once, and the nested call can have
    // no buffer for the list text.
    host.setAfterAnswer([this](const Request& request) {
        if (request.request == codeNumber(setValue)) {
            host::HostAnswers answers = host.answers();
            answers.textCount = host::TextCountAnswer::negative;
            host.setAnswers(answers);
            report(request.index);
            answers.textCount = host::TextCountAnswer::honest;
            host.setAnswers(answers);
        }
    });
    const Counts counts = changedCounted(0);
    EXPECT_FALSE(counts.thrown);
    EXPECT_EQ(counts.live, 0);
    EXPECT_THAT(host.guiRequestCodes(),
                ElementsAre(getWideText, getWideText, getValue, getValue, setValue, getWideText));
    // Afterwards the handler is not stuck in its updating state.
    host.setAfterAnswer(nullptr);
    host.clearKeptRequests();
    report(1);
    EXPECT_THAT(host.guiRequestCodes(), ElementsAre(getWideText, getWideText, getValue, getValue, setValue));
}

} // namespace
} // namespace zintrel
