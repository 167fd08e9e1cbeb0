/*
 * Checks what the host answers, stores, logs and counts when a library calls back into it. A fake
 * library in the same program plays the module: a test has the host create an instance, then sends
 * requests through it, either directly or from the onPinChanged hook that a reported change runs.
 * GUI pins come from declarations, so those are read or set before a GUI instance is created.
 * Settings, the log, breaches, write counts and the request hook belong to one host, and each
 * fixture test starts with a new one. The later tests put a hook before, after or in place of the
 * host's own answer.
 */
#include "FakeLibrary.h"

#include "host/kit/DeclaredPin.h"
#include "host/kit/KitHost.h"
#include "host/kit/LibraryFault.h"
#include "support/CountingAllocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <bit>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zintrel::test {
namespace {

using host::BreachKind;
using host::DeclaredPin;
using host::HostPin;
using host::HostRequest;
using host::KitHost;
using host::LogEntry;
using host::LogKind;
using host::Side;
using host::TextCountAnswer;
using ::testing::ElementsAre;
using namespace std::string_literals;

constexpr std::int32_t floatDatatype = 6;
// A pin of this datatype holds an integer: request 15 leaves its value argument in it and ignores
// the float that travels beside it.
constexpr std::int32_t listDatatype = 0;
constexpr std::int32_t intDatatype = 8;

// The other fields stay zeroed, so the name is null and the host reads it as an empty one unless a
// test sets it.
PinProperties declaration(std::int32_t datatype, std::int32_t flags) {
    PinProperties properties{};
    properties.datatype = datatype;
    properties.flags = flags;
    return properties;
}

// Pin 0 a GUI float, pin 1 processing-side only, pin 2 a GUI integer that
// also has a processing-side slot.
std::vector<PinProperties> threeDeclarations() {
    // The position in this list is the index every later call uses. GUI pins are 0 and 2;
    // processing-side slots go to 1 and 2, so the processing pin count is 2.
    return {declaration(floatDatatype, pinFlagGui), declaration(intDatatype, 0),
            declaration(listDatatype, pinFlagGui | pinFlagProcess)};
}

// The declarations as the host holds them, each at its own index.
std::vector<DeclaredPin> declared(const std::vector<PinProperties>& declarations) {
    std::vector<DeclaredPin> pins;
    for (const PinProperties& properties : declarations) {
        // The size before the push is the index of the pin being added: 0 for the first, then 1,
        // then 2.
        pins.push_back(DeclaredPin::read(static_cast<std::int32_t>(pins.size()), properties));
    }
    return pins;
}

// A host on a fake library that declares `threeDeclarations`.
struct HostBench {
    // Both members exist by the time this body runs. The host was made before the declarations
    // were set, which works because it learns them only from a later walk or from declarePins.
    HostBench() { library.declarations = threeDeclarations(); }

    // Every instance is of module 0, the index under which declarations(0) and declarePins(0) find
    // the pins.
    void* create(InstanceType type) { return host.makeModule(0, codeNumber(type), 0x55); }

    // Reads the declarations from a processing-side instance, as a host does
    // before it opens the GUI.
    void readDeclarations() {
        // The declarations come from a processing-side instance made just for the walk and ended
        // after it, so a GUI instance created next finds its pins known.
        void* processing = create(InstanceType::processing);
        // ASSERT_TRUE returns from the enclosing function without a value, so this step must stay
        // in a void helper, apart from guiWithDeclaredPins, which returns the record.
        ASSERT_TRUE(host.readDeclarations(processing).ended);
        host.end(processing);
    }

    void* guiWithDeclaredPins() {
        readDeclarations();
        return create(InstanceType::gui);
    }

    // Dereferences the lookup unchecked, and the lookup answers null for a record it doesn't know,
    // so pass only the record of a live instance.
    FakeLibrary::Instance& instance(void* record) { return *library.instanceOf(record); }

    // Declared before the host, so it is constructed first and destroyed last: the entry points
    // the host holds are static functions and need a fake library behind them for as long as the
    // host lives.
    FakeLibrary library;
    KitHost host{FakeLibrary::getModuleProperties(), FakeLibrary::makeModule()};
};

// The bench is a base class so that test bodies name host and library directly. GoogleTest makes a
// new fixture for each test, so no breach, count or hook carries over.
class KitHostTest : public ::testing::Test, protected HostBench {};

// Pin 1 has no GUI flag, so it is left out and looking it up gives null, yet pin 2 keeps its index
// and is not moved down to 1.
TEST_F(KitHostTest, HoldsTheGuiPinsTheModuleDeclaredByTheirDeclarationIndex) {
    void* gui = guiWithDeclaredPins();
    std::vector<std::int32_t> indices;
    for (const HostPin& pin : host.pins(gui)) {
        indices.push_back(pin.index());
    }
    EXPECT_THAT(indices, ElementsAre(0, 2));
    EXPECT_TRUE(host.pin(gui, 0)->holdsFloat());
    EXPECT_FALSE(host.pin(gui, 2)->holdsFloat());
    EXPECT_EQ(host.pin(gui, 1), nullptr);

    // Declarations given later reach the live instance, keeping the values
    // of pins whose index and datatype stay.
    host.pin(gui, 0)->setFloat(0.75f);
    // The new list has two entries: index 0 keeps its float datatype and so its 0.75, index 1 is
    // now a GUI pin, and index 2 is gone because the list ends before it.
    host.declarePins(0, declared({declaration(floatDatatype, pinFlagGui), declaration(intDatatype, pinFlagGui)}));
    ASSERT_NE(host.pin(gui, 1), nullptr);
    EXPECT_EQ(host.pin(gui, 0)->floatValue(), 0.75f);
    EXPECT_EQ(host.pin(gui, 2), nullptr);
}

// A host may call an instance from another thread than the one that made
// the host and the instance, one thread at a time: the instance's requests
// are answered there as its own, not as a stranger's.
TEST_F(KitHostTest, AnswersAnInstanceCalledFromAnotherThread) {
    void* gui = guiWithDeclaredPins();
    host.pin(gui, 0)->setFloat(0.75f);
    // Starts at a value the pin never holds, so a request that wrote nothing would show.
    float read = -1.0f;
    library.onPinChanged = [&read](FakeLibrary::Instance& module, std::int32_t) {
        module.send(GuiRequest::getValue, 0, 0, &read);
    };
    std::int32_t answer = -1;
    // reportChange runs onPinChanged on the new thread, and the request goes out from there. The
    // join comes before the checks, so answer and read are finished when this thread looks at
    // them.
    std::thread([&] { answer = host.reportChange(gui, 0); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(read, 0.75f);
    EXPECT_TRUE(host.breaches().empty());
    // Ending is a call into the library as well, so it too is tried from a thread that did not
    // create the instance.
    std::thread([&] { host.end(gui); }).join();
    EXPECT_TRUE(host.ended(gui));
}

// An explicit count wins over the declarations and is passed on as it stands, even 100000 for a
// module with three pins. Without one the host counts the slots afresh.
TEST_F(KitHostTest, AnswersTheProcessingPinCountFromTheDeclarationsUnlessTold) {
    readDeclarations();
    void* processing = create(InstanceType::processing);
    // Declarations 1 and 2 get a processing-side slot; 0 is GUI only.
    EXPECT_EQ(instance(processing).send(ProcessingRequest::pinCount), 2);
    host.setAnswers({.pinCount = 100000});
    EXPECT_EQ(instance(processing).send(ProcessingRequest::pinCount), 100000);
    // setAnswers replaces the whole set, so an empty one takes the explicit count away again.
    host.setAnswers({});
    EXPECT_EQ(instance(processing).send(ProcessingRequest::pinCount), 2);
}

// The answers a host is made with are its answers from the first request on,
// and read back whole; a hook may change them inside a request, for the
// requests after it.
TEST_F(KitHostTest, AnswersAsItsAnswersSayFromTheFirstRequestAndAsChangedInsideOne) {
    const host::HostAnswers given{.pinCount = 7, .textZero = false, .reportBackLimit = 3};
    // A second host on the same library. The entry points lead to the bench's fake library, so
    // instance() finds records this host created too.
    KitHost told{FakeLibrary::getModuleProperties(), FakeLibrary::makeModule(), given};
    EXPECT_EQ(told.answers(), given);
    void* processing = told.makeModule(0, codeNumber(InstanceType::processing), 0);
    FakeLibrary::Instance& module = instance(processing);
    EXPECT_EQ(module.send(ProcessingRequest::pinCount), 7);

    // beforeAnswer runs before the host reads its answers, so raising the count from 7 to 8 there
    // already changes the answer to the request in hand.
    struct CountOnce : host::RequestHook {
        void beforeAnswer(KitHost& host, const HostRequest&) override {
            host::HostAnswers next = host.answers();
            // The dereference needs a count to be present; it is, since this host was made with 7.
            // Every further request would raise it again while the hook is set.
            next.pinCount = *next.pinCount + 1;
            host.setAnswers(next);
        }
    } hook;
    told.setRequestHook(&hook);
    EXPECT_EQ(module.send(ProcessingRequest::pinCount), 8) << "the change reaches the request it was made in";
    // With the hook gone the count stays at 8, which shows the change was kept in the host and not
    // made for one request only.
    told.setRequestHook(nullptr);
    EXPECT_EQ(module.send(ProcessingRequest::pinCount), 8);
    EXPECT_FALSE(told.answers().textZero) << "the other answers stay as given";
    EXPECT_EQ(told.answers().reportBackLimit, 3);
    told.end(processing);
}

// A processing-side slot is denied in one case only: GUI flag set and process flag clear. A pin
// with neither flag gets one, and further bits such as repeat change nothing.
TEST(DeclaredPinTest, OnlyAGuiPinWithoutTheProcessFlagTakesNoProcessingSlot) {
    const struct {
        std::int32_t flags;
        bool guiPin;
        bool processingSlot;
    } cases[] = {
        {0, false, true},
        {pinFlagGui, true, false},
        {pinFlagGui | pinFlagProcess, true, true},
        {pinFlagProcess, false, true},
        {pinFlagGui | pinFlagRepeat | 0x10, true, false},
    };
    std::vector<DeclaredPin> pins;
    // Summed from the table to compare with processingSlotCount: the first, third and fourth rows
    // have a slot, so 3.
    std::int32_t slots = 0;
    for (const auto& c : cases) {
        const auto pin = DeclaredPin::read(0, declaration(floatDatatype, c.flags));
        EXPECT_EQ(pin.isGuiPin(), c.guiPin) << "flags " << c.flags;
        EXPECT_EQ(pin.getsProcessingSlot(), c.processingSlot) << "flags " << c.flags;
        pins.push_back(pin);
        slots += c.processingSlot ? 1 : 0;
    }
    EXPECT_EQ(host::processingSlotCount(pins), slots);
}

// Names reach the host as pointers into the library's memory, so it has to stop at the bound when
// no zero comes, and keep a copy of its own.
TEST_F(KitHostTest, ReadsEachDeclarationWithItsNameCopiedWithinTheBound) {
    constexpr std::size_t longestName = DeclaredPin::longestName;
    char position[] = "Position";
    // No zero within the bound: the host reads no further than it.
    std::string unterminated(longestName + 16, 'x');
    library.declarations[0].name = position;
    // The string goes on 16 characters past the bound before its zero, so reading up to the zero
    // instead of the bound would give a longer name than expected.
    library.declarations[2].name = unterminated.data();
    void* processing = create(InstanceType::processing);
    const KitHost::DeclarationWalk walk = host.readDeclarations(processing);
    const std::vector<DeclaredPin>& pins = walk.pins;
    host.end(processing);
    // Changed after the walk: a host that had kept the pointer would now show a name beginning
    // with a question mark.
    position[0] = '?';

    EXPECT_TRUE(walk.ended);
    ASSERT_EQ(pins.size(), 3u);
    for (std::size_t at = 0; at < pins.size(); ++at) {
        EXPECT_EQ(pins[at].index, static_cast<std::int32_t>(at));
        EXPECT_EQ(pins[at].properties.flags, library.declarations[at].flags);
    }
    EXPECT_EQ(pins[0].name, "Position");
    EXPECT_EQ(pins[1].name, ""); // a null name
    EXPECT_EQ(pins[2].name, std::string(longestName, 'x'));
    // The walk returns its pins and also stores them under the module index, where later GUI
    // instances find them.
    ASSERT_EQ(host.declarations(0).size(), 3u);
    EXPECT_EQ(host.declarations(0)[0].name, "Position");
}

// ended tells whether the library finished its list or the host stopped asking. One declaration
// above the limit gives exactly the limit and ended false.
TEST_F(KitHostTest, ReadsNoMoreDeclarationsThanTheLimit) {
    library.declarations.assign(KitHost::defaultDeclarationLimit + 1, declaration(floatDatatype, pinFlagGui));
    void* processing = create(InstanceType::processing);
    const KitHost::DeclarationWalk cut = host.readDeclarations(processing);
    EXPECT_EQ(cut.pins.size(), static_cast<std::size_t>(KitHost::defaultDeclarationLimit));
    EXPECT_FALSE(cut.ended);
    // With three declarations the library ends the list long before the limit, so ended turns
    // true, and the second walk gives 3 pins rather than adding to the first.
    library.declarations.resize(3);
    const KitHost::DeclarationWalk whole = host.readDeclarations(processing);
    EXPECT_EQ(whole.pins.size(), 3u);
    EXPECT_TRUE(whole.ended);
    host.end(processing);
}

TEST_F(KitHostTest, StoresAndWritesEachPinValueOfItsDatatypesKind) {
    void* gui = guiWithDeclaredPins();
    host.setLogging(true);
    FakeLibrary::Instance& module = instance(gui);
    // Request 15 carries both arguments; the pin keeps the one of its kind.
    module.send(GuiRequest::setValue, 0, 7, nullptr, 0.25f);
    // The same two arguments as for pin 0, but this pin holds an integer: it takes the 7, where
    // pin 0 took the 0.25.
    module.send(GuiRequest::setValue, 2, 7, nullptr, 0.25f);
    EXPECT_EQ(host.pin(gui, 0)->floatValue(), 0.25f);
    EXPECT_EQ(host.pin(gui, 2)->intValue(), 7);
    EXPECT_EQ(host.writeCount(), 2);

    // A pattern neither pin holds; all four bytes must be replaced for the comparisons below to
    // hold.
    std::uint32_t buffer = 0xAAAAAAAA;
    module.send(GuiRequest::getValue, 0, 0, &buffer);
    EXPECT_EQ(buffer, std::bit_cast<std::uint32_t>(0.25f));
    module.send(GuiRequest::getValue, 2, 0, &buffer);
    EXPECT_EQ(buffer, 7u);

    // The log says what each step was, one field per meaning.
    const LogEntry& read = host.log().back();
    EXPECT_EQ(read.kind, LogKind::request);
    EXPECT_EQ(read.side, Side::gui);
    EXPECT_EQ(read.record, gui);
    EXPECT_EQ(read.request, codeNumber(GuiRequest::getValue));
    EXPECT_EQ(read.index, 2);
    EXPECT_EQ(read.pinBits, 7);
    EXPECT_FALSE(read.pinIsFloat);
    // One entry is logged per request, and four were sent: two writes, then two reads. Four from
    // the end is therefore the first write, the one to pin 0. Both references point into the log,
    // so no request may be sent while they are in use.
    const LogEntry& write = host.log()[host.log().size() - 4];
    EXPECT_TRUE(write.pinChanged);
    EXPECT_TRUE(write.pinIsFloat);
    EXPECT_EQ(write.pinBits, std::bit_cast<std::int32_t>(0.25f));
}

TEST_F(KitHostTest, EachPinHasItsOwnTexts) {
    void* gui = guiWithDeclaredPins();
    FakeLibrary::Instance& module = instance(gui);
    host.pin(gui, 0)->setText(u"alpha");
    host.pin(gui, 2)->setText(u"beta,gamma");

    // The count includes the closing zero: 5 characters of alpha make 6, and the 10 of the other
    // text make 11.
    EXPECT_EQ(module.send(GuiRequest::getWideText, 0), 6);
    EXPECT_EQ(module.send(GuiRequest::getWideText, 2), 11);
    // The 32-bit answer carries the address of the 8-bit text, so turning it back into a pointer
    // relies on addresses that fit in 32 bits.
    const std::int32_t narrow = module.send(GuiRequest::getText, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<std::intptr_t>(narrow)), "beta,gamma");

    char text[] = "from the module";
    // The module sends 8-bit text and the host keeps it as 16-bit, for this pin alone; pin 2 must
    // still have its own.
    module.send(GuiRequest::setText, 0, 0, text);
    EXPECT_EQ(host.pin(gui, 0)->wideText(), u"from the module");
    EXPECT_EQ(host.pin(gui, 2)->wideText(), u"beta,gamma");

    // A text of thousands of characters travels whole when the count is honest.
    host.pin(gui, 2)->setText(HostPin::longListText(5000));
    // A list text is fetched in two steps: a request without a buffer gives the count, then a
    // second one passes that count as the room along with the buffer.
    const std::int32_t count = module.send(GuiRequest::getWideText, 2);
    // Stops the test before the count sizes the buffer; a negative count would become an enormous
    // size there.
    ASSERT_GE(count, 5001);
    // Filled with a character other than zero, so the zero that ends the comparison string below
    // has to come from the host.
    std::vector<char16_t> buffer(static_cast<std::size_t>(count), u'#');
    module.send(GuiRequest::getWideText, 2, count, buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), host.pin(gui, 2)->wideText());
}

// The answer setting changes what is reported, while the copy is bound by the room and the text.
// With the huge count and room 8, just the 5 characters and the zero are written; with room 3, two
// characters and the zero.
TEST_F(KitHostTest, AnswersRequest17HonestlyOrHostilelyAndNeverWritesPastTheRoom) {
    // Occurs in none of the texts, so every unit still holding it was left alone by the host.
    constexpr char16_t untouched = u'\x7777';
    // Texts with a zero inside carry the s suffix: a plain literal would be converted up to its
    // first zero and lose the units after it. The unterminated row expects no zero although its
    // writesZero is true.
    const struct {
        const char* name;
        TextCountAnswer answer;
        std::int32_t fixedCount;
        bool writesZero;
        std::int32_t expectedCount;
        std::int32_t room;
        std::u16string expectedBuffer; // the 8 units after the second answer
    } cases[] = {
        {"honest", TextCountAnswer::honest, 0, true, 6, 6, u"abcde\0\x7777\x7777"s},
        {"honest, room for less", TextCountAnswer::honest, 0, true, 6, 3, u"ab\0\x7777\x7777\x7777\x7777\x7777"s},
        {"no room at all", TextCountAnswer::honest, 0, true, 6, 0, std::u16string(8, untouched)},
        {"negative room", TextCountAnswer::honest, 0, true, 6, -4, std::u16string(8, untouched)},
        {"honest without the zero", TextCountAnswer::honest, 0, false, 5, 6, u"abcde\x7777\x7777\x7777"},
        {"-1", TextCountAnswer::negative, 0, true, -1, 6, u"abcde\0\x7777\x7777"s},
        {"0", TextCountAnswer::zero, 0, true, 0, 6, u"abcde\0\x7777\x7777"s},
        {"huge", TextCountAnswer::huge, 0, true, 0x7FFFFFFF, 8, u"abcde\0\x7777\x7777"s},
        {"unterminated", TextCountAnswer::unterminated, 0, true, 5, 5, u"abcde\x7777\x7777\x7777"},
        {"fixed", TextCountAnswer::fixed, 3, true, 3, 3, u"ab\0\x7777\x7777\x7777\x7777\x7777"s},
    };
    void* gui = guiWithDeclaredPins();
    host.pin(gui, 2)->setText(u"abcde");
    FakeLibrary::Instance& module = instance(gui);
    for (const auto& c : cases) {
        // Replaces all the answers, so nothing set for one row is left for the next.
        host.setAnswers({.textCount = c.answer, .fixedTextCount = c.fixedCount, .textZero = c.writesZero});
        // send defaults to a null buffer and room 0, which makes this the counting step.
        EXPECT_EQ(module.send(GuiRequest::getWideText, 2), c.expectedCount) << c.name;
        // As large as the largest room in the table. Comparing all 8 units also catches a write
        // beyond a smaller room.
        std::array<char16_t, 8> buffer;
        buffer.fill(untouched);
        module.send(GuiRequest::getWideText, 2, c.room, buffer.data());
        EXPECT_EQ(std::u16string(buffer.data(), buffer.size()), c.expectedBuffer) << c.name;
    }
}

// Not a fixture test, because each row needs a bench of its own: the check for exactly one breach
// would fail if breaches of earlier rows were still there.
TEST(KitHostBreachTest, RecordsEveryBreachAndAnswersItZero) {
    // Has the layout of a real GUI record but an address the host never handed out, so only a
    // lookup by address can tell it apart.
    struct Stranger {
        SEGUIRecord record{};
    };
    const struct {
        const char* name;
        BreachKind expected;
        // Sets up the row's situation and returns what the offending request was answered. The
        // creation rows return 0 themselves, since that answer stays inside makeModule, and are
        // judged by the recorded breach.
        std::function<std::int32_t(HostBench&)> send;
    } cases[] = {
        {"a record never handed out, from inside a host call", BreachKind::unknownRecord,
         [](HostBench& bench) {
             void* gui = bench.guiWithDeclaredPins();
             std::int32_t answer = -1;
             bench.library.onPinChanged = [&answer](FakeLibrary::Instance& module, std::int32_t) {
                 Stranger stranger;
                 // Uses the callback directly, because send would name the module's own record,
                 // which the host knows.
                 answer = module.callback(&stranger.record, codeNumber(GuiRequest::getWideText), 2, 0, nullptr, 0.0f);
             };
             bench.host.reportChange(gui, 0);
             return answer;
         }},
        {"the record of an ended instance", BreachKind::endedRecord,
         [](HostBench& bench) {
             void* gui = bench.guiWithDeclaredPins();
             // Copied while the instance is live, so that sending after the end takes only the
             // callback and the record's address.
             const HostCallback callback = bench.instance(gui).callback;
             bench.host.end(gui);
             return callback(gui, codeNumber(GuiRequest::getWideText), 2, 0, nullptr, 0.0f);
         }},
        {"a request while makeModule runs", BreachKind::requestDuringCreation,
         [](HostBench& bench) {
             bench.library.requestDuringCreation = true;
             bench.create(InstanceType::gui);
             return 0;
         }},
        {"a request while makeModule runs, from the record of an ended instance", BreachKind::requestDuringCreation,
         [](HostBench& bench) {
             void* ended = bench.guiWithDeclaredPins();
             bench.host.end(ended);
             bench.library.requestDuringCreation = true;
             // The record named here is also that of an ended instance, so two kinds would fit.
             // The one for creation must win, as the address may already belong to the instance
             // being made.
             bench.library.creationRequestRecord = ended;
             bench.create(InstanceType::gui);
             return 0;
         }},
        {"a pin declared without the GUI flag", BreachKind::undeclaredPin,
         [](HostBench& bench) {
             void* gui = bench.guiWithDeclaredPins();
             // Gives the neighbouring pin a text, so that an answer taken from the wrong pin would
             // be 13 and not 0.
             bench.host.pin(gui, 2)->setText(u"not this one");
             return bench.instance(gui).send(GuiRequest::getWideText, 1);
         }},
    };
    for (const auto& c : cases) {
        HostBench bench;
        // The log is off unless asked for, and each breach has to appear there as well as in the
        // breach list.
        bench.host.setLogging(true);
        EXPECT_EQ(c.send(bench), 0) << c.name;
        // Must be an ASSERT: the next check calls front, which is undefined on an empty list.
        ASSERT_EQ(bench.host.breaches().size(), 1u) << c.name;
        EXPECT_EQ(bench.host.breaches().front().kind, c.expected) << c.name;
        const auto breachLogged = std::any_of(bench.host.log().begin(), bench.host.log().end(),
                                              [&](const LogEntry& entry) { return entry.breach == c.expected; });
        EXPECT_TRUE(breachLogged) << c.name;
    }
}

// Each side's requests are looked up in its own table: a code of the other
// side, or of neither, is answered 0 and reads or writes no pin.
TEST_F(KitHostTest, AnswersACodeOutsideTheSidesTableZero) {
    void* gui = guiWithDeclaredPins();
    void* processing = create(InstanceType::processing);
    // Set by the test, not by a request, so it does not count as a write and writeCount can still
    // be 0 below.
    host.pin(gui, 2)->setInt(5);
    const struct {
        const char* name;
        void* record;
        std::int32_t code;
    } cases[] = {
        {"a processing request from the GUI side", gui, codeNumber(ProcessingRequest::processFunctionChanged)},
        {"a GUI request from the processing side", processing, codeNumber(GuiRequest::getWideText)},
        {"an unknown GUI request", gui, 99},
        {"an unknown processing request", processing, -1},
    };
    for (const auto& c : cases) {
        std::uint32_t buffer = 0xAAAAAAAA;
        // Goes through the raw callback because send accepts only the enumerators. If the code
        // were taken for a write, pin 2 would go from 5 to 9; if taken for a read, the buffer
        // would lose its pattern.
        EXPECT_EQ(instance(c.record).callback(c.record, c.code, 2, 9, &buffer, 0.5f), 0) << c.name;
        EXPECT_EQ(buffer, 0xAAAAAAAAu) << c.name;
    }
    EXPECT_EQ(host.pin(gui, 2)->intValue(), 5);
    EXPECT_EQ(host.writeCount(), 0);
    // Unlike an unknown record or an undeclared pin, a code the table lacks is answered 0 without
    // being recorded as a breach.
    EXPECT_TRUE(host.breaches().empty());
    host.end(processing);
}

TEST_F(KitHostTest, ReportsWritesBackAtOnceUpToTheNestingLimit) {
    void* gui = guiWithDeclaredPins();
    // A module that writes pin 2 on every change, its own write's report
    // included: without a limit it never ends.
    library.onPinChanged = [](FakeLibrary::Instance& module, std::int32_t) { module.send(GuiRequest::setValue, 2, 1); };
    host.setAnswers({.reportBack = true, .reportBackLimit = 4});
    // The report runs at depth 1 and writes; that write is reported at depth 2, and so on. The
    // fourth write, made at depth 4, would need depth 5 and is not reported, which leaves 4 writes
    // and sets the stopped mark.
    host.reportChange(gui, 0);
    EXPECT_EQ(host.deepestNesting(), 4);
    EXPECT_TRUE(host.reportBackStopped());
    EXPECT_EQ(host.writeCount(), 4);

    // A module that writes only when pin 0 changes ends the nesting itself.
    KitHost calm{FakeLibrary::getModuleProperties(), FakeLibrary::makeModule()};
    // Declarations belong to one host, so what the bench's host read is unknown here and has to be
    // given.
    calm.declarePins(0, declared(threeDeclarations()));
    void* other = calm.makeModule(0, codeNumber(InstanceType::gui), 0);
    library.onPinChanged = [](FakeLibrary::Instance& module, std::int32_t pin) {
        if (pin == 0) {
            module.send(GuiRequest::setValue, 2, 1);
        }
    };
    calm.setAnswers({.reportBack = true, .reportBackLimit = 4});
    calm.reportChange(other, 0);
    // Depth 1 is the report for pin 0 and depth 2 the one for the write to pin 2, where the module
    // stays quiet. The limit of 4 is never reached.
    EXPECT_EQ(calm.deepestNesting(), 2);
    EXPECT_FALSE(calm.reportBackStopped());
    calm.end(other);
}

// Reports a change into another instance from inside a request, and answers
// request 14 with a value of its own.
class ReportIntoAnother : public host::RequestHook {
public:
    explicit ReportIntoAnother(void* target) noexcept : target(target) {}

    void beforeAnswer(KitHost& host, const HostRequest& request) override {
        if (request.request == codeNumber(GuiRequest::getValue) && !reported) {
            // Set before the report goes out, so a read sent by the target in turn would not start
            // another report.
            reported = true;
            host.reportChange(target, 2);
        }
    }
    // What this returns is what the library gets, whatever the host had worked out; other requests
    // keep the host's answer.
    std::int32_t afterAnswer(KitHost&, const HostRequest& request, std::int32_t answer) override {
        return request.request == codeNumber(GuiRequest::getValue) ? 42 : answer;
    }

private:
    void* target;
    bool reported = false;
};

TEST_F(KitHostTest, AHookReportsIntoAnotherInstanceFromInsideARequest) {
    void* first = guiWithDeclaredPins();
    void* second = create(InstanceType::gui);
    std::vector<std::pair<const void*, int>> changes; // which instance, at which nesting
    // Both instances share this one function, so the record is what tells which of them was
    // called.
    library.onPinChanged = [&](FakeLibrary::Instance& module, std::int32_t) {
        changes.emplace_back(module.record(), host.depth());
    };
    ReportIntoAnother hook(second);
    host.setRequestHook(&hook);
    std::uint32_t buffer = 0;
    EXPECT_EQ(instance(first).send(GuiRequest::getValue, 0, 0, &buffer), 42);
    // The request came straight from the test, outside any call into the library, so the report
    // made within it is the first level. Only the second instance hears of it, and once.
    EXPECT_THAT(changes, ElementsAre(std::pair<const void*, int>{second, 1}));
    // The hook is a local and the fixture's host outlives it, so it has to be taken off before the
    // test returns.
    host.setRequestHook(nullptr);
    EXPECT_EQ(instance(first).send(GuiRequest::getValue, 0, 0, &buffer), 0);
}

// Answers GUI requests 14 and 15 in the host's place, and notes what the
// library was answered.
class AnswerInstead : public host::RequestHook {
public:
    // A value here becomes the answer and the host skips its own work for the request; nullopt
    // hands the request on to the host.
    std::optional<std::int32_t> answerInstead(KitHost&, const HostRequest& request) override {
        if (request.request == codeNumber(GuiRequest::getValue)) {
            return 99;
        }
        if (request.request == codeNumber(GuiRequest::setValue)) {
            return 5;
        }
        return std::nullopt;
    }
    // Runs for answers given in the host's place and for the host's own alike, so the list holds
    // both in the order of the requests.
    std::int32_t afterAnswer(KitHost&, const HostRequest&, std::int32_t answer) override {
        answers.push_back(answer);
        return answer;
    }

    std::vector<std::int32_t> answers;
};

TEST_F(KitHostTest, AHookThatAnswersInTheHostsPlaceLeavesTheHostDoingNothingOfItsOwn) {
    void* gui = guiWithDeclaredPins();
    host.pin(gui, 0)->setBits(0x3F800000);
    host.pin(gui, 2)->setInt(7);
    // Reporting back is on so that the zero reports below mean something: a write the host handled
    // itself would be reported.
    host.setAnswers({.reportBack = true});
    int reports = 0;
    library.onPinChanged = [&](FakeLibrary::Instance&, std::int32_t) { ++reports; };
    AnswerInstead hook;
    host.setRequestHook(&hook);
    FakeLibrary::Instance& module = instance(gui);

    // The pin holds other bits, so a read the host carried out would replace this pattern.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(module.send(GuiRequest::getValue, 0, 0, &value), 99);
    EXPECT_EQ(value, 0xDEADBEEFu) << "nothing written into the library's memory";
    EXPECT_EQ(module.send(GuiRequest::setValue, 2, 3), 5);
    EXPECT_EQ(host.pin(gui, 2)->intValue(), 7) << "no value stored";
    EXPECT_EQ(host.writeCount(), 0);
    EXPECT_EQ(reports, 0) << "nothing reported back";
    // Requests the hook leaves alone are the host's as ever.
    const std::int32_t count = module.send(GuiRequest::getWideText, 0);
    EXPECT_GT(count, 0);
    EXPECT_THAT(hook.answers, ElementsAre(99, 5, count));

    host.setRequestHook(nullptr);
    EXPECT_EQ(module.send(GuiRequest::getValue, 0, 0, &value), 0);
    // The same read without the hook delivers the bits stored at the start, so it was the hook
    // that held them back.
    EXPECT_EQ(value, 0x3F800000u);
}

TEST_F(KitHostTest, KeepsEachRequestAsSentBeforeActingOnItInRoomMadeUpFront) {
    void* gui = guiWithDeclaredPins();
    // Room for three requests is made here, before the allocation count begins; later requests are
    // only counted, because growing the list would allocate.
    host.keepRequests(3);
    host.setAnswers({.reportBack = true, .reportBackLimit = 2});
    // The write's report back sends a read from inside the write.
    library.onPinChanged = [](FakeLibrary::Instance& module, std::int32_t) {
        std::uint32_t value = 0;
        module.send(GuiRequest::getValue, 0, 0, &value);
    };
    FakeLibrary::Instance& module = instance(gui);
    AllocationScope scope;
    // This write is kept first, then its report back sends a read, kept second at depth 1. The
    // next write takes the third and last place.
    module.send(GuiRequest::setValue, 0, 4, nullptr, 0.5f);
    module.send(GuiRequest::setValue, 2, 6);
    module.send(GuiRequest::setValue, 0, 0, nullptr, 0.75f);
    EXPECT_EQ(scope.allocations(), 0);

    const std::vector<HostRequest>& kept = host.keptRequests();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].record, gui);
    EXPECT_EQ(kept[0].side, Side::gui);
    EXPECT_EQ(kept[0].request, codeNumber(GuiRequest::setValue));
    EXPECT_EQ(kept[0].index, 0);
    // The value is kept as sent, although pin 0 holds a float and ignores it.
    EXPECT_EQ(kept[0].value, 4);
    EXPECT_EQ(kept[0].number, 0.5f);
    EXPECT_EQ(kept[0].depth, 0);
    EXPECT_EQ(kept[1].request, codeNumber(GuiRequest::getValue))
        << "the report back's read follows the write it came from";
    EXPECT_EQ(kept[1].depth, 1);
    EXPECT_EQ(kept[2].request, codeNumber(GuiRequest::setValue));
    EXPECT_EQ(kept[2].index, 2);
    EXPECT_EQ(host.requestsNotKept(), 3u) << "the second write's read, the third write and its read";

    // Clears the list and the count of requests that found no room together.
    host.clearKeptRequests();
    EXPECT_TRUE(host.keptRequests().empty());
    EXPECT_EQ(host.requestsNotKept(), 0u);
    // Room for none switches keeping off altogether: the write after it is not even counted as not
    // kept.
    host.keepRequests(0);
    module.send(GuiRequest::setValue, 2, 1);
    EXPECT_TRUE(host.keptRequests().empty());
    EXPECT_EQ(host.requestsNotKept(), 0u);
}

// An exception must not pass through the library's frames between two host calls, so the host
// catches it at the inner call, answers 0 and throws a LibraryFault only when the outermost call
// is back.
TEST_F(KitHostTest, ContainsAnExceptionAndThrowsItOnOnceTheOutermostCallReturns) {
    void* gui = guiWithDeclaredPins();
    // Thrown inside a nested call: the outer call still completes first.
    bool outerCompleted = false;
    library.onPinChanged = [&](FakeLibrary::Instance&, std::int32_t pin) {
        if (pin == 0) {
            // The inner call sees just the 0, and the next line runs; had the exception been let
            // through here, outerCompleted would stay false.
            EXPECT_EQ(host.dispatch(gui, FakeLibrary::throwingOpcode), 0);
            outerCompleted = true;
        }
    };
    try {
        host.reportChange(gui, 0);
        ADD_FAILURE() << "no LibraryFault";
    } catch (const host::LibraryFault& fault) {
        EXPECT_THAT(fault.what(), ::testing::HasSubstr("the GUI dispatcher (opcode 99) let an exception out"));
    }
    EXPECT_TRUE(outerCompleted);
    // The host goes on working.
    EXPECT_EQ(host.reportChange(gui, 2), 0);
    // The address of a local bool is no record the host handed out, and with no call around it the
    // LibraryFault comes out of this dispatch itself.
    EXPECT_THROW(host.dispatch(&outerCompleted, codeNumber(GuiOpcode::guiPinChanged)), host::LibraryFault);
}

TEST_F(KitHostTest, AnsweringRequestsAllocatesNothingWhileTheLogIsOff) {
    void* gui = guiWithDeclaredPins();
    void* processing = create(InstanceType::processing);
    host.pin(gui, 2)->setText(u"one,two,three,four");
    FakeLibrary::Instance& module = instance(gui);
    // Covers reads, writes of both kinds, both text requests and the processing pin count, so an
    // allocation on any of these paths shows in the totals below.
    const auto answerABatch = [&] {
        std::uint32_t value = 0;
        // The list text has 18 characters and its zero, so the count of 19 passed as room fits
        // into these 32 units.
        std::array<char16_t, 32> text{};
        for (int round = 0; round < 50; ++round) {
            module.send(GuiRequest::getValue, 0, 0, &value);
            module.send(GuiRequest::setValue, 0, 0, nullptr, 0.5f);
            module.send(GuiRequest::setValue, 2, round);
            const std::int32_t count = module.send(GuiRequest::getWideText, 2);
            module.send(GuiRequest::getWideText, 2, count, text.data());
            module.send(GuiRequest::getText, 2);
            instance(processing).send(ProcessingRequest::pinCount);
        }
    };
    // The 8-bit text is made once, at the first request 7 after a change.
    answerABatch();
    {
        // The inner block ends this count before logging is switched on, which keeps the two
        // measurements apart.
        AllocationScope scope;
        answerABatch();
        EXPECT_EQ(scope.allocations(), 0);
    }
    // The same batch with the log on is seen allocating: the count watches
    // the host's own allocations.
    host.setLogging(true);
    AllocationScope scope;
    answerABatch();
    // Guards the zero above: if the counter missed the host's allocations, that check would pass
    // whatever the host did.
    EXPECT_GT(scope.allocations(), 0);
}

} // namespace
} // namespace zintrel::test
