// The GUI handler under an honest host and under a hostile one.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/CheckFailure.h"
#include "host/CheckSuite.h"
#include "host/ProtocolNames.h"
#include "host/TextConversion.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

constexpr int honestChanges = 200;
constexpr int reportedChanges = 50;
constexpr auto pinChanged = static_cast<std::int32_t>(GuiOpcode::guiPinChanged);

// A list text from the seed: labels, "=" values, spaces and tabs, empty
// pieces, numbers beyond 32 bits, range forms and near-misses of them, and
// characters beyond ASCII.
std::u16string randomListText(SeededRandom& random) {
    // Near-misses of the range form stand beside true ones: no space after the word, a capital
    // letter, a longer word that begins with it, reversed bounds, and bounds too large for 32
    // bits.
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
    if (random.chance(25)) {
        return fixed[random.index(std::size(fixed))];
    }
    // The two bounds are drawn independently, so the lower may exceed the upper, as in "range
    // 40,-10".
    if (random.chance(20)) {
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
        // Length 0 is allowed and gives an empty piece, or a bare "=" value if one is appended
        // below.
        const std::int32_t length = random.between(0, 6);
        for (std::int32_t at = 0; at < length; ++at) {
            const char16_t c = alphabet[random.index(std::size(alphabet) - 1)]; // not its closing zero
            // A comma drawn from the alphabet becomes an underscore, so that commas come only from
            // the item loop and the optional one at the end. With items at 3 the text therefore
            // has two commas, or three with the trailing one.
            text += c == u',' ? u'_' : c;
        }
        if (random.chance(30)) {
            // The LL literal makes both branches long long, so the number beyond 32 bits reaches
            // to_string whole.
            text += u"=" + wideFromNarrow(std::to_string(random.chance(10) ? 99999999999LL : random.between(-9, 99)));
        }
    }
    if (random.chance(10)) {
        text += u',';
    }
    return text;
}

// The most pins any single pin change wrote itself; a nested change, reported
// while an outer one was writing, counts on its own.
int mostWritesInOneChange(const std::vector<Exchange>& conversation, std::size_t from) {
    // A stack with one write counter per dispatcher call still running; the innermost call is at
    // the back. For the sequence enter A, write, enter B, write, return B, return A, each counter
    // ends at 1 and the result is 1, not 2.
    std::vector<int> open;
    int most = 0;
    for (std::size_t at = from; at < conversation.size(); ++at) {
        const Exchange& step = conversation[at];
        if (step.kind == Exchange::Kind::dispatcher) {
            if (!step.isReturn) {
                open.push_back(0);
            } else if (!open.empty()) {
                // A counter is compared only when its call returns. A return without a matching
                // entry since `from` finds the stack empty and is ignored.
                most = std::max(most, open.back());
                open.pop_back();
            }
        } else if (step.kind == Exchange::Kind::request && step.code == static_cast<std::int32_t>(GuiRequest::setValue) &&
                   !open.empty()) {
            // The write belongs to the innermost running call. Writes made while no dispatcher
            // call is open are not counted.
            ++open.back();
        }
    }
    return most;
}

// A GUI-side instance of a host that knows the module's GUI pins.
class GuiBench {
public:
    // Members are initialised in the order of their declaration: the host first, then the pins,
    // and the record only in the body, once the pins are known.
    explicit GuiBench(CheckContext& context) : context(context), host(context.library()), pins(context.guiPinsOrSkip()) {
        // The host has to know the pins before the instance exists, so that anything the instance
        // asks about them can be answered from the start.
        declareGuiPins(host, context.declarations());
        record = createdOrFail(host, InstanceType::gui);
    }
    ~GuiBench() {
        if (record != nullptr) {
            // A destructor is noexcept by default, so an exception leaving it would terminate the
            // program, and this one may already be running while a failed check unwinds.
            try {
                host.end(record);
            } catch (...) {
                // The check has already failed, or will through its own calls.
            }
        }
    }
    // A copy would hold the same record and end it a second time.
    GuiBench(const GuiBench&) = delete;
    GuiBench& operator=(const GuiBench&) = delete;

    EmulatedHost& emulatedHost() noexcept { return host; }
    const std::vector<std::int32_t>& guiPins() const noexcept { return pins; }

    // Gives each GUI pin a value of its own type. Most draws stay near what a list or slider would
    // hold, and the rest take arbitrary floats or full 32-bit integers.
    void setRandomValues() {
        SeededRandom& random = context.random();
        for (const std::int32_t pin : pins) {
            if (host.isFloatPin(pin)) {
                host.setPinFloat(pin, random.chance(60) ? random.position() : random.anyFloat());
            } else {
                host.setPinInt(pin, random.chance(80) ? random.between(-3, 40)
                                                      : static_cast<std::int32_t>(random.next()));
            }
        }
    }

    // Reports a change of `pin` and holds the module to the rules of one
    // change: answer 0, at most one pin written, only pins that exist.
    void change(std::int32_t pin, const std::string& which) {
        // Both positions are taken before the dispatch, so the rules are applied to this change
        // alone and not to earlier ones on the same host.
        const std::size_t before = host.mark();
        const std::size_t writesBefore = host.writes().size();
        const std::int32_t answer = host.dispatch(record, pinChanged, pin);
        expectTrue(answer == 0, which, "answer 0", "answer " + std::to_string(answer));
        // Counted per dispatcher call, so a nested change reported by the host does not add to the
        // write of the outer one.
        const int most = mostWritesInOneChange(host.conversation(), before);
        expectTrue(most <= 1, which, "at most one pin written per change", counted(most, "pin") + " written");
        // Walks every write since the dispatch, those of nested changes included, and requires
        // each to hit a known GUI pin.
        for (std::size_t at = writesBefore; at < host.writes().size(); ++at) {
            const std::int32_t written = host.writes()[at].index;
            expectTrue(std::find(pins.begin(), pins.end(), written) != pins.end(), which, "writes to declared GUI pins",
                       "a write to pin " + std::to_string(written));
        }
    }

    // Reads the host's current list text, so it must be called after setListText for the round it
    // describes.
    std::string describe(std::int32_t pin) const {
        return "a change of pin " + std::to_string(pin) + " with list text \"" + narrowFromWide(host.listText()) + "\"";
    }

private:
    CheckContext& context;
    // Destroyed only after the destructor's body has run, so the host is still there when the
    // record is ended.
    EmulatedHost host;
    std::vector<std::int32_t> pins;
    // Null until the constructor's body has created the instance; the destructor ends only a
    // record that was created.
    void* record = nullptr;
};

void pinChangesUnderAnHonestHost(CheckContext& context) {
    GuiBench bench(context);
    const auto& pins = bench.guiPins();
    SeededRandom& random = context.random();
    // All rounds share one instance, so whatever state the module keeps from one change carries
    // into the next.
    for (int round = 0; round < honestChanges; ++round) {
        bench.emulatedHost().setListText(randomListText(random));
        bench.setRandomValues();
        std::int32_t pin = 0;
        if (random.chance(10)) {
            // The number of declarations is the first index past the last pin: with 8 declared
            // pins it is 8. These indices must also be answered with 0, and any write must still
            // go to a declared pin.
            const std::int32_t bad[] = {-1, static_cast<std::int32_t>(context.declarations().size()), INT_MAX, INT_MIN};
            pin = bad[random.index(std::size(bad))];
        } else {
            pin = pins[random.index(pins.size())];
        }
        bench.change(pin, "change " + std::to_string(round + 1) + ", " + bench.describe(pin));
    }
    context.note(std::to_string(honestChanges) + " pin changes");
}

void pinChangesUnderHostileTextCounts(CheckContext& context) {
    GuiBench bench(context);
    const struct {
        TextCountAnswer answer;
        const char* name;
    } answers[] = {{TextCountAnswer::negative, "-1"},
                   {TextCountAnswer::zero, "0"},
                   {TextCountAnswer::honest, "an honest count"},
                   {TextCountAnswer::huge, "0x7FFFFFFF"},
                   {TextCountAnswer::unterminated, "a text without its zero"}};
    // The random text is drawn once, before the loops, so every pin and every answer meets the
    // same four texts.
    const std::u16string texts[] = {u"one,two,three,four", u"", u"range 0,2000000000",
                                    randomListText(context.random())};
    int changes = 0;
    // Each pin goes through 5 answers times 4 texts, which is 20 changes; a module with 3 GUI pins
    // gets 60.
    for (const std::int32_t pin : bench.guiPins()) {
        for (const auto& answer : answers) {
            bench.emulatedHost().setTextCountAnswer(answer.answer);
            for (const std::u16string& text : texts) {
                bench.emulatedHost().setListText(text);
                // Values are drawn again for each combination, so a repeated text does not mean
                // repeated pin values.
                bench.setRandomValues();
                bench.change(pin, bench.describe(pin) + ", request 17 answered with " + answer.name);
                ++changes;
            }
        }
    }
    context.note(counted(changes, "pin change"));
}

void pinChangesReportedBackAtOnce(CheckContext& context) {
    GuiBench bench(context);
    EmulatedHost& host = bench.emulatedHost();
    // Switched on after the bench has created its instance, so only the pin changes below run with
    // it.
    host.setReportBack(true);
    const auto& pins = bench.guiPins();
    SeededRandom& random = context.random();
    for (int round = 0; round < reportedChanges; ++round) {
        host.setListText(random.chance(70) ? u"one,two,three,four" : randomListText(random));
        bench.setRandomValues();
        const std::int32_t pin = pins[random.index(pins.size())];
        const std::string which = "change " + std::to_string(round + 1) + ", " + bench.describe(pin) +
                                  ", each write reported back at once";
        // The rule of one write per change still holds here, because each nested report is counted
        // as a change of its own.
        bench.change(pin, which);
        // One write per change does not prove an end, since a module could write once at every
        // level. This second test fails when the host had to stop the nesting at its limit.
        expectTrue(!host.reportBackStopped(), which, "the nested report of the module's own write ends the nesting",
                   "a write at every one of " + std::to_string(EmulatedHost::reportBackLimit) +
                       " nested pin changes: the module recurses without bound");
    }
    context.note("deepest nesting " + std::to_string(host.deepestNesting()));
}

} // namespace

// The ids name the checks, and the descriptions repeat facts fixed in the functions above, such as
// request 17 and the kinds of answer, so both need changing together.
void addGuiChecks(std::vector<Check>& checks) {
    checks.push_back({"gui.pin-changes",
                      "pin changes with list texts and values from the seed, and pin indices the module lacks, "
                      "answer 0 and write at most one declared pin each",
                      &pinChangesUnderAnHonestHost});
    checks.push_back({"gui.hostile-text-counts",
                      "the GUI handler survives request 17 answered with -1, 0, an honest count, a huge count and a "
                      "text without its zero",
                      &pinChangesUnderHostileTextCounts});
    checks.push_back({"gui.report-back",
                      "with the host reporting each written pin back at once, every change writes at most one pin "
                      "and the nesting ends",
                      &pinChangesReportedBackAtOnce});
}

} // namespace zintrel::host
