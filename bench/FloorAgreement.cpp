/*
 * Checks that both true floors write to their host exactly what the library writes to its own,
 * over fixed edge texts and seeded random ones. checkFloorAgreement gathers all the texts first,
 * then has a Comparison run three pin changes on each. For every change the three hosts are set to
 * the same text and values, the change is made once on each, and the number of writes and the bits
 * of both pins must agree. The first difference throws with the whole case in its message, so a
 * returned result means that every case agreed.
 */
#include "bench/FloorAgreement.h"

#include "bench/BenchTexts.h"
#include "bench/FloorSubject.h"
#include "bench/LibrarySubject.h"
#include "bench/TrueFloor.h"

#include <bit>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace zintrel::bench {

namespace {

// A fixed seed repeats the same draws from run to run. The generator's sequence is set by the C++
// standard but the distributions' algorithms are not, so another standard library may draw other
// cases from it.
constexpr std::uint32_t agreementSeed = 20240521;
constexpr int randomTexts = 3000;

std::vector<std::u16string> edgeTexts() {
    // Covers empty items, "=" values, near misses of the word "range", reversed and over-large
    // bounds, and characters with a byte equal to that of ",". Texts with a zero inside pass their
    // length, since the constructor would otherwise stop at the zero. Some literals are split
    // after "\0" because a digit from 0 to 7 following it would be read as part of the escape:
    // "\05" is one character.
    std::vector<std::u16string> texts = {u"",
                                         u",",
                                         u",,,,",
                                         u"a,",
                                         u",a",
                                         u"a,,b",
                                         u"   ",
                                         u"\t,\t",
                                         u"a=3,b",
                                         u"x=5,y,z=2,w",
                                         u"=5,b",
                                         u"one,two,three,four",
                                         u"range",
                                         u"range ",
                                         u"range,",
                                         u"range1,5",
                                         u"Range 1,5",
                                         u"rangefinder,scope",
                                         u"rang",
                                         u"range 1,5",
                                         u"range 5,1",
                                         u"range 3,3",
                                         u"range -2,2",
                                         u"range  1, 5",
                                         u"range 1,5,9",
                                         u"range 5",
                                         u"range\t-7,\n 12",
                                         u"range \v\f\r-3,\r\n+4",
                                         u"range 0,25",
                                         u"range 0,2000000000",
                                         u"range -2147483648,2147483647",
                                         u"range 2147483647,-2147483648",
                                         u"range 99999999999,-99999999999",
                                         u"range 2147483648,-2147483649",
                                         u"range 0,00000000000000000012",
                                         u"range +,-",
                                         u"range - 5,6",
                                         u"range 5,\u00a06",
                                         u"range 5,\u0661",
                                         u"range 1\u012c5",
                                         u"range 0,1x,3",
                                         u"rangerange 1,2",
                                         u"a\u012cb,c",
                                         u"\u2c00,\uff0c,\uffff",
                                         u"\u8000\u0100,x",
                                         u"\u002c\u012c\u2c2c\uff2c",
                                         std::u16string(u"a,b\0c,d", 7),
                                         std::u16string(u"\0,,,", 4),
                                         std::u16string(u"range 1,5\0,9", 12),
                                         std::u16string(u"range 1,\0"
                                                        u"9",
                                                        10),
                                         std::u16string(u"range\0"
                                                        u"5,9",
                                                        9),
                                         std::u16string(u"range 5\0"
                                                        u",9",
                                                        10)};
    // Lengths about the pass's steps and about the largest count the stack
    // buffer takes (the count holds the zero too).
    for (const std::size_t length : {7u,   15u,  16u,  17u,   31u,   32u,   33u,   63u,   64u,   65u,
                                     127u, 128u, 129u, 4094u, 4095u, 4096u, 4097u, 8191u, 8192u, 16447u}) {
        // Each length comes as ordinary labels, as nothing but separators, and as U+012C
        // throughout, whose low byte is that of "," although it separates nothing. A text of 8191
        // characters with its zero makes 8192, the last count to fit the stack buffer, and 8192
        // characters already need the heap.
        texts.push_back(listFormTextOfLength(length));
        texts.push_back(std::u16string(length, u','));
        texts.push_back(std::u16string(length, u'\u012c'));
    }
    // A zero at each place of interest in a text of commas.
    for (const std::size_t place : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 4094u}) {
        // The commas go on after the zero, so a pass that counts past the text's end finds more
        // separators than it should. With the zero at place 16, only the 16 commas before it
        // belong to the text.
        std::u16string text(4200, u',');
        text[place] = u'\0';
        texts.push_back(std::move(text));
    }
    return texts;
}

// A text from the seed: mostly list pieces of labels, "=" values, spaces and
// other white space, and characters whose bytes resemble "," or a zero; a
// third in range form with number-like bodies; now and then a zero inside.
std::u16string randomText(std::mt19937& random) {
    // An entry that is repeated is drawn more often: "," holds 3 of the 23 places. In the number
    // alphabet below, "9" holds 3 of 19, which favours large numbers.
    static constexpr char16_t listAlphabet[] = {u'a',      u'z',      u'Q',      u'0',      u'7',      u',',
                                                u',',      u',',      u' ',      u'\t',     u'\n',     u'=',
                                                u'-',      u'+',      u'\u012c', u'\u2c00', u'\uff0c', u'\uffff',
                                                u'\u8000', u'\u00e9', u'\u4e2d', u'\u0100', u'\u2c2c'};
    static constexpr char16_t numberAlphabet[] = {u'0', u'1',  u'5',  u'9',      u'9',     u'9', u' ',
                                                  u' ', u'\t', u'\n', u'\v',     u'\r',    u'-', u'+',
                                                  u',', u',',  u'x',  u'\u0661', u'\u00a0'};
    // Draws evenly from 0 to bound - 1. The bound must be at least 1, since 0 would wrap round to
    // the largest size.
    const auto below = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    const std::size_t lengthClass = below(10);
    // Seven texts in ten are shorter than 80 characters, two are shorter than 600 and one is
    // shorter than 9000, so a few exceed the 8192 characters of the stack buffer.
    const std::size_t length = lengthClass < 7 ? below(80) : lengthClass < 9 ? below(600) : below(9000);
    std::u16string text;
    const bool rangeForm = below(3) == 0;
    if (rangeForm) {
        text = u"range";
        // The character after "range" may be a digit, a sign or a comma as well as white space, so
        // near misses of the range form are drawn too.
        text += numberAlphabet[below(std::size(numberAlphabet))];
    }
    // This only lengthens the text: a range form keeps its six characters even when a smaller
    // length was drawn.
    while (text.size() < length) {
        text +=
            rangeForm ? numberAlphabet[below(std::size(numberAlphabet))] : listAlphabet[below(std::size(listAlphabet))];
    }
    // The emptiness test comes first because `below` needs a bound of at least 1. The zero
    // replaces a character, so the length stays, and it may fall inside the word "range" itself.
    if (!text.empty() && below(20) == 0) {
        text[below(text.size())] = u'\0';
    }
    return text;
}

// One draw in three takes an edge value, among them negative zero, both infinities and NaN. The
// others spread from -0.1 to 1.1, a little beyond both ends of 0 to 1.
float randomPosition(std::mt19937& random) {
    static constexpr float edges[] = {0.0f,
                                      -0.0f,
                                      1.0f,
                                      -0.5f,
                                      1.5f,
                                      0.01f,
                                      0.3333333432674407958984375f,
                                      0.60000002384185791015625f,
                                      0.999999f,
                                      1e-30f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN()};
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
        return edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random)];
    }
    return std::uniform_real_distribution<float>(-0.1f, 1.1f)(random);
}

// One draw in five takes an edge value, including both ends of the 32-bit range. The others lie
// between -2 and 3000, so that they fall inside some texts' item counts and outside others'.
std::int32_t randomListValue(std::mt19937& random) {
    static constexpr std::int32_t edges[] = {std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
        return edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random)];
    }
    return std::uniform_int_distribution<std::int32_t>(-2, 3000)(random);
}

// The text as one line: printable ASCII as it is, every other character as
// \uXXXX; a long text by its start and its length.
std::string printable(const std::u16string& text) {
    constexpr std::size_t shown = 240;
    std::string line;
    for (std::size_t at = 0; at < text.size() && at < shown; ++at) {
        const char16_t c = text[at];
        // The backslash is escaped as well, so a backslash in the message is the start of an
        // escape and never a character of the text.
        if (c >= 0x20 && c < 0x7f && c != u'\\') {
            line += static_cast<char>(c);
        } else {
            // An escape takes six characters and the closing zero, because a 16-bit unit has at
            // most four hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            line += escaped;
        }
    }
    if (text.size() > shown) {
        line += "... (" + std::to_string(text.size()) + " characters)";
    }
    return "\"" + line + "\"";
}

// Hex tells apart what decimal text may blur: 0.0 is 0x00000000 and -0.0 is 0x80000000, and a NaN
// shows its exact bits.
std::string bitsText(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}

// The library's instance and the two true floors, on hosts of their own, set
// to one case at a time.
class Comparison {
public:
    // In the initialisers the inner `library` is the parameter, not the member of that name. The
    // empty texts are placeholders, as each case sets its own before the change.
    explicit Comparison(const host::LoadedLibrary& library)
        : library(library, u""), zeroingFloor(u""), sentinelFloor(u"") {}

    // The library makes the change once, and both floors are held to that result. Its host must
    // stay untouched until the second holdTo returns, because holdTo reads the library's pins from
    // there.
    void compare(const std::u16string& text, std::int32_t pin, float position, std::int32_t listValue) {
        const std::int64_t libraryWrites = changed(
            library.host, [this, pin] { library.pinChanged(pin); }, text, position, listValue);
        holdTo(zeroingFloor, "zeroing", libraryWrites, text, pin, position, listValue);
        holdTo(sentinelFloor, "sentinel", libraryWrites, text, pin, position, listValue);
        // Reached only when both floors agreed, since holdTo throws otherwise. One case counts
        // once although three subjects ran it.
        ++changes;
    }

    std::size_t changes = 0;

private:
    template <typename Floor>
    void holdTo(FloorSubject<Floor>& floor, const char* kind, std::int64_t libraryWrites, const std::u16string& text,
                std::int32_t pin, float position, std::int32_t listValue) {
        const std::int64_t floorWrites = changed(
            floor.host, [&floor, pin] { floor.pinChanged(pin); }, text, position, listValue);
        // Comparing bits instead of floats lets equal NaNs agree and keeps 0.0 and -0.0 apart.
        // Both pins are compared whichever one changed, so a write to the wrong pin shows, and the
        // write count catches a repeated write that leaves the same value.
        const bool same = libraryWrites == floorWrites &&
                          library.host.pinBits(LeanHost::positionPin) == floor.host.pinBits(LeanHost::positionPin) &&
                          library.host.pinBits(LeanHost::listPin) == floor.host.pinBits(LeanHost::listPin);
        if (!same) {
            throw std::runtime_error(
                std::string("the ") + kind + " floor does not write what the library writes: a change of pin " +
                std::to_string(pin) + " with list text " + printable(text) + " (" + std::to_string(text.size()) +
                " characters), position " + bitsText(std::bit_cast<std::uint32_t>(position)) + " and list value " +
                std::to_string(listValue) + ": the library made " + std::to_string(libraryWrites) +
                " writes, leaving position " + bitsText(library.host.pinBits(LeanHost::positionPin)) +
                " and list value " + std::to_string(library.host.listValue()) + "; the floor made " +
                std::to_string(floorWrites) + ", leaving position " +
                bitsText(floor.host.pinBits(LeanHost::positionPin)) + " and list value " +
                std::to_string(floor.host.listValue()));
        }
    }

    // Sets up a host, makes one change and returns how many writes it caused. Text and both values
    // are set anew each time, so nothing written in an earlier case carries over.
    template <typename Change>
    static std::int64_t changed(LeanHost& host, Change change, const std::u16string& text, float position,
                                std::int32_t listValue) {
        host.setListText(text);
        host.setPosition(position);
        host.setListValue(listValue);
        // The host's counter is a running total, so it is read after the setup and only the change
        // itself is measured.
        const std::int64_t before = host.writes();
        change();
        return host.writes() - before;
    }

    LibrarySubject library;
    FloorSubject<TrueFloor> zeroingFloor;
    FloorSubject<SentinelFloor> sentinelFloor;
};

} // namespace

FloorAgreement checkFloorAgreement(const host::LoadedLibrary& library) {
    Comparison comparison(library);
    std::mt19937 random(agreementSeed);
    // All texts are drawn before any position or list value, and from the same generator. Adding
    // or removing a random draw therefore shifts every value that follows it.
    std::vector<std::u16string> texts = edgeTexts();
    for (int drawn = 0; drawn < randomTexts; ++drawn) {
        texts.push_back(randomText(random));
    }
    // Pins the module lacks, which it must leave alone.
    constexpr std::int32_t otherPins[] = {2, -1};
    for (std::size_t at = 0; at < texts.size(); ++at) {
        for (const std::int32_t pin : {LeanHost::positionPin, LeanHost::listPin}) {
            comparison.compare(texts[at], pin, randomPosition(random), randomListValue(random));
        }
        // The index alternates between the two absent pins: text 0 gets pin 2, text 1 gets pin -1.
        // Agreement here means that the floors make as many writes as the library and leave both
        // pins alike.
        comparison.compare(texts[at], otherPins[at % std::size(otherPins)], randomPosition(random),
                           randomListValue(random));
    }
    // Each text has had three changes by now, two on real pins and one on an absent pin, so the
    // count of changes is three times that of the texts.
    return {texts.size(), comparison.changes, agreementSeed};
}

} // namespace zintrel::bench
