// The GUI handler under an honest host and under a hostile one.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"
#include "host/ProtocolNames.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

// The number of rounds in the two seeded checks; each round makes one change and also numbers it
// in the failure text, counted from 1.
constexpr int honestChanges = 200;
constexpr int reportedChanges = 50;
constexpr auto pinChanged = codeNumber(GuiOpcode::guiPinChanged);

// A list text from the seed: labels, "=" values, spaces and tabs, empty
// pieces, numbers beyond 32 bits, range forms and near-misses of them, and
// characters beyond ASCII.
std::u16string randomListText(SeededRandom& random) {
    static const char16_t* const fixed[] = {u"",
                                            u"range",
                                            u"range ",
                                            u"range1,5",
                                            u"Range 1,5",
                                            u"rangefinder,scope",
                                            u"range 0,2000000000",
                                            u"range -2147483648,2147483647",
                                            u"range 5,1",
                                            u"range 99999999999,-99999999999",
                                            u",",
                                            u",,,,",
                                            u"=5,b",
                                            u"a=99999999999,b",
                                            u"   ",
                                            u"\t,\t"};
    // A quarter of the texts come from the table. A fifth of the rest, 15 percent of all, are
    // numeric ranges, and the remaining 60 percent are built item by item.
    if (random.chance(25)) {
        return fixed[random.index(std::size(fixed))];
    }
    if (random.chance(20)) {
        // The two ends are drawn apart from each other, so the second may be below the first, as
        // in "range 20,-7".
        return u"range " + wideFromNarrow(std::to_string(random.between(-50, 50))) + u"," +
               wideFromNarrow(std::to_string(random.between(-50, 3000)));
    }
    static const char16_t alphabet[] = u"abcxyz ABC019 \t=-+,\u00e9\u4e2d";
    std::u16string text;
    const std::int32_t items = random.between(1, 12);
    for (std::int32_t item = 0; item < items; ++item) {
        if (item > 0) {
            text += u',';
        }
        // A length of 0 leaves the piece without a label, so two separators can stand side by
        // side.
        const std::int32_t length = random.between(0, 6);
        for (std::int32_t at = 0; at < length; ++at) {
            const char16_t c = alphabet[random.index(std::size(alphabet) - 1)]; // not its closing zero
            // A drawn comma becomes an underscore, so that commas come only from the item
            // separator and the closing one below. An equals sign is kept and can therefore stand
            // inside a label.
            text += c == u',' ? u'_' : c;
        }
        if (random.chance(30)) {
            // One value in ten does not fit 32 bits. The LL literal makes the whole choice a long
            // long, so the smaller draw is widened and the large one is not cut.
            text += u"=" + wideFromNarrow(std::to_string(random.chance(10) ? 99999999999LL : random.between(-9, 99)));
        }
    }
    if (random.chance(10)) {
        text += u',';
    }
    return text;
}

// A GUI-side instance of the module under test, on an emulated host that
// knows the module's GUI pins, with the rules every change is held to.
class GuiInstanceUnderTest {
public:
    explicit GuiInstanceUnderTest(CheckContext& context)
        : context(context), host(context.library()), pins(context.guiPinsOrSkip()) {
        // The pins are declared before the instance is created, so that the host already has them
        // when the GUI side starts. If creation throws, the destructor does not run, and there is
        // no record for it to end.
        host.declarePins(context.module(), context.declarations());
        record = context.createdOrFail(host, InstanceType::gui);
    }
    ~GuiInstanceUnderTest() {
        if (record != nullptr) {
            // A destructor is noexcept by default, and this one may run while a failure is already
            // unwinding the stack. An exception leaving it would terminate the process.
            try {
                host.end(record);
            } catch (...) {
                // The check has already failed, or will through its own calls.
            }
        }
    }
    // A copy would hold the same record, and both destructors would end it.
    GuiInstanceUnderTest(const GuiInstanceUnderTest&) = delete;
    GuiInstanceUnderTest& operator=(const GuiInstanceUnderTest&) = delete;

    EmulatedHost& emulatedHost() noexcept { return host; }
    // The pin writes the module made, the ones made while reporting back included.
    std::int64_t writes() const noexcept { return host.writeCount(); }
    const std::vector<std::int32_t>& guiPins() const noexcept { return pins; }

    // Kept apart from the text setters, so that a check can hold one text over several changes and
    // still draw new values for each.
    void setRandomValues() { context.drawGuiValues(host, record); }

    // The text of every GUI pin that holds no float.
    void setListText(const std::u16string& text) {
        // Remembered only so that describe() can quote it; the pins get the text themselves.
        listText = text;
        for (HostPin& pin : host.pins(record)) {
            if (!pin.holdsFloat()) {
                pin.setText(text);
            }
        }
    }
    // The text of every GUI pin, whatever it holds.
    void setEveryText(const std::u16string& text) {
        listText = text;
        for (HostPin& pin : host.pins(record)) {
            pin.setText(text);
        }
    }

    // Reports a change of `pin` and holds the module to the rules of one
    // change: answer 0, and writes only to GUI pins it declared. How many it
    // writes is the module's own affair.
    void change(std::int32_t pin, const std::string& which) {
        // The mark limits the test below to writes made during this change, so earlier writes are
        // not judged again. No write at all passes.
        const std::size_t before = host.mark();
        const std::int32_t answer = host.dispatch(record, pinChanged, pin);
        expectTrue(answer == 0, which, "answer 0", "answer " + std::to_string(answer));
        for (const LogEntry& write : host.writesSince(before)) {
            const std::int32_t written = write.index;
            // `pin` itself need not be declared, as the honest check also passes indices without a
            // pin; what is written must be.
            expectTrue(std::find(pins.begin(), pins.end(), written) != pins.end(), which, "writes to declared GUI pins",
                       "a write to pin " + std::to_string(written));
        }
    }

    std::string describe(std::int32_t pin) const {
        return "a change of pin " + std::to_string(pin) + " with list text \"" + narrowFromWide(listText) + "\"";
    }

private:
    CheckContext& context;
    EmulatedHost host;
    std::vector<std::int32_t> pins;
    std::u16string listText;
    // Null until the constructor has an instance, which is what the destructor tests.
    void* record = nullptr;
};

// Draws a list text, pin values and a pin for each round and leaves the judging to change(). The
// draws share the context's generator, so reordering them gives an old seed different rounds.
void pinChangesUnderAnHonestHost(CheckContext& context) {
    GuiInstanceUnderTest instance(context);
    const auto& pins = instance.guiPins();
    SeededRandom& random = context.random();
    for (int round = 0; round < honestChanges; ++round) {
        instance.setListText(randomListText(random));
        instance.setRandomValues();
        std::int32_t pin = 0;
        if (random.chance(10)) {
            // The number of declarations is the first index past the last pin, so eight
            // declarations give 8. It counts all pins, since an index past the GUI pins alone
            // could still name another declared pin.
            const std::int32_t bad[] = {-1, static_cast<std::int32_t>(context.declarations().size()), INT_MAX, INT_MIN};
            pin = bad[random.index(std::size(bad))];
        } else {
            // index() needs at least one thing to choose from, so guiPinsOrSkip() must not hand
            // back an empty list.
            pin = pins[random.index(pins.size())];
        }
        instance.change(pin, "change " + std::to_string(round + 1) + ", " + instance.describe(pin));
    }
    context.note(std::to_string(honestChanges) + " pin changes, " + counted(instance.writes(), "pin write"));
}

void pinChangesUnderHostileTextCounts(CheckContext& context) {
    GuiInstanceUnderTest instance(context);
    // The seeded text is drawn once, before the loops, so each pin and each answer meets the same
    // four texts. Three pins and five answers would make 3 * 5 * 4 = 60 changes.
    const std::u16string texts[] = {u"one,two,three,four", u"", u"range 0,2000000000",
                                    randomListText(context.random())};
    int changes = 0;
    for (const std::int32_t pin : instance.guiPins()) {
        for (const TextCountCase& answer : textCountCases) {
            // Starts from the host's current answers and replaces only the text count, so the
            // other answers stay as they were.
            HostAnswers answers = instance.emulatedHost().answers();
            answers.textCount = answer.answer;
            instance.emulatedHost().setAnswers(answers);
            for (const std::u16string& text : texts) {
                instance.setListText(text);
                instance.setRandomValues();
                instance.change(pin, instance.describe(pin) + ", request 17 answered with " + answer.name);
                ++changes;
            }
        }
    }
    context.note(counted(changes, "pin change"));
}

void pinChangesReportedBackAtOnce(CheckContext& context) {
    GuiInstanceUnderTest instance(context);
    EmulatedHost& host = instance.emulatedHost();
    HostAnswers answers = host.answers();
    // Set before the first change: from then on a write made inside a change leads to another
    // change call before the first has returned.
    answers.reportBack = true;
    host.setAnswers(answers);
    const auto& pins = instance.guiPins();
    SeededRandom& random = context.random();
    for (int round = 0; round < reportedChanges; ++round) {
        // The random text is drawn only when the fixed one is not chosen, so rounds use up
        // different numbers of draws.
        instance.setListText(random.chance(70) ? u"one,two,three,four" : randomListText(random));
        instance.setRandomValues();
        const std::int32_t pin = pins[random.index(pins.size())];
        const std::string which = "change " + std::to_string(round + 1) + ", " + instance.describe(pin) +
                                  ", each write reported back at once";
        instance.change(pin, which);
        // Tested after change(), so a wrong answer or an undeclared write is reported first. The
        // host cuts the nesting at its limit, which turns endless recursion into a failure with a
        // message instead of a stack overflow.
        expectTrue(!host.reportBackStopped(), which, "the nested report of the module's own write ends the nesting",
                   "a write at every one of " + std::to_string(HostAnswers::defaultReportBackLimit) +
                       " nested pin changes: the module recurses without bound");
    }
    context.note(std::to_string(reportedChanges) + " pin changes, " + counted(instance.writes(), "pin write") +
                 ", deepest nesting " + std::to_string(host.deepestNesting()));
}

// An honest list text of about `length` characters from the seed: items of a
// few characters, some beyond ASCII, separated by commas.
std::u16string longListText(SeededRandom& random, std::size_t length) {
    // Holds neither a comma nor an equals sign, so each comma in the result separates two items
    // and no item carries a value.
    static const char16_t alphabet[] = u"abcdefxyz ABC0123456789-+\u00e9\u00fc\u4e2d\u6587";
    std::u16string text;
    // The size is tested before an item is added, so the last one is never cut. For 2000 the text
    // ends between 2000 and 2012 characters: at most 1999, a comma and 12 letters.
    while (text.size() < length) {
        if (!text.empty()) {
            text += u',';
        }
        const std::int32_t letters = random.between(1, 12);
        for (std::int32_t at = 0; at < letters; ++at) {
            text += alphabet[random.index(std::size(alphabet) - 1)]; // not its closing zero
        }
    }
    return text;
}

void longTextsReachEveryPin(CheckContext& context) {
    GuiInstanceUnderTest instance(context);
    int changes = 0;
    for (const std::size_t length : {2000u, 9000u, 40000u}) {
        // One text for each length, shared by all pins; only the values are drawn anew for each
        // change.
        const std::u16string text = longListText(context.random(), length);
        instance.setEveryText(text);
        for (const std::int32_t pin : instance.guiPins()) {
            instance.setRandomValues();
            // Gives the length instead of calling describe(), which would quote the whole text,
            // tens of thousands of characters, in the failure.
            instance.change(pin, "a change of pin " + std::to_string(pin) + " with an honest list text of " +
                                     std::to_string(text.size()) + " characters");
            ++changes;
        }
    }
    context.note(counted(changes, "pin change") + " with list texts of 2000 to 40000 characters");
}

} // namespace

// All four are per-module checks, because GuiInstanceUnderTest creates its instance from the
// context's module and the pins that module declares.
void addGuiChecks(std::vector<Check>& checks) {
    checks.push_back(
        moduleCheck("gui.pin-changes",
                    "pin changes with list texts and values from the seed, and pin indices the module lacks, "
                    "answer 0 and write only declared GUI pins",
                    &pinChangesUnderAnHonestHost));
    checks.push_back(
        moduleCheck("gui.hostile-text-counts",
                    "the GUI handler survives request 17 answered with -1, 0, an honest count, a huge count and a "
                    "text without its zero",
                    &pinChangesUnderHostileTextCounts));
    checks.push_back(moduleCheck("gui.long-texts",
                                 "pin changes of every GUI pin with honest list texts of 2000, 9000 and 40000 "
                                 "characters answer 0 and write only declared GUI pins",
                                 &longTextsReachEveryPin));
    checks.push_back(
        moduleCheck("gui.report-back",
                    "with the host reporting each written pin back at once, the nesting of changes ends and "
                    "every change answers 0",
                    &pinChangesReportedBackAtOnce));
}

} // namespace zintrel::host
