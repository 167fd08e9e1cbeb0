#include "list/ListSpecIterator.h"
#include "list/ListTextScan.h"
#include "list/PlainTextScan.h"
#include "list/Sse2TextScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zintrel {
namespace {

// The characters in a heap block of exactly their own size, so that the
// sanitizer build catches a read past the last of them.
std::unique_ptr<char16_t[]> exactBlock(const std::u16string& characters) {
    auto block = std::make_unique<char16_t[]>(characters.size());
    std::copy(characters.begin(), characters.end(), block.get());
    return block;
}

// What a character-at-a-time walk finds: the length before the first zero and
// the commas before it.
std::pair<std::size_t, std::int64_t> walked(const std::u16string& characters) {
    const std::size_t length = std::min(characters.find(u'\0'), characters.size());
    return {length, std::count(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(length), u',')};
}

// Each implementation of the pass, and the one the build runs: every test
// below holds all of them to the same answers.
struct Implementation {
    const char* name;
    ListTextScan (*upToZero)(const char16_t*, std::size_t) noexcept;
    ListTextScan (*whole)(const char16_t*, std::size_t) noexcept;
};

ListTextScan buildsWhole(const char16_t* characters, std::size_t room) noexcept {
    return ListTextScan::whole(std::u16string_view(characters, room));
}

const std::vector<Implementation>& implementations() {
    static const std::vector<Implementation> all = {
        {"plain", &PlainTextScan::upToZero, &PlainTextScan::whole},
#if ZINTREL_LIST_SCAN_SSE2
        {"SSE2", &Sse2TextScan::upToZero, &Sse2TextScan::whole},
#endif
        {"the build's", &ListTextScan::upToZero, &buildsWhole},
    };
    return all;
}

// Every implementation's scan to the zero over exactly the characters, in a
// block that ends with them.
void expectScan(const std::u16string& characters, const std::string& name) {
    const auto block = exactBlock(characters);
    const auto [length, commas] = walked(characters);
    for (const Implementation& scan : implementations()) {
        const ListTextScan found = scan.upToZero(block.get(), characters.size());
        EXPECT_EQ(found.length(), length) << scan.name << ": " << name;
        EXPECT_EQ(found.commas(), commas) << scan.name << ": " << name;
    }
}

// Every implementation's count of every character, zeros included.
void expectWhole(const std::u16string& characters, const std::string& name) {
    const auto block = exactBlock(characters);
    const auto commas = static_cast<std::int64_t>(std::count(characters.begin(), characters.end(), u','));
    for (const Implementation& scan : implementations()) {
        EXPECT_EQ(scan.whole(block.get(), characters.size()), ListTextScan(characters.size(), commas))
            << scan.name << ": " << name;
    }
}

// Every room around the sizes at which the vector pass changes its stride (8,
// 16, 64 and the blocks after one and two steps), a zero at each place in
// turn, commas on both sides of it: the ones after the zero are not the
// text's.
TEST(ListTextScan, FindsTheFirstZeroAndCountsOnlyTheCommasBeforeIt) {
    for (std::size_t room = 0; room <= 150; ++room) {
        std::u16string pattern(room, u'a');
        for (std::size_t place = 0; place < room; place += 3) {
            pattern[place] = u',';
        }
        expectScan(pattern, "room " + std::to_string(room) + ", no zero");
        expectWhole(pattern, "room " + std::to_string(room) + ", whole");
        for (std::size_t zero = 0; zero < room; ++zero) {
            std::u16string characters = pattern;
            characters[zero] = u'\0';
            // A second zero later on must not move the end.
            if (zero + 5 < room) {
                characters[zero + 5] = u'\0';
            }
            expectScan(characters, "room " + std::to_string(room) + ", zero at " + std::to_string(zero));
        }
    }
}

TEST(ListTextScan, TellsCommasAndZerosFromCharactersThatShareTheirBytes) {
    const struct {
        const char* name;
        std::u16string characters;
    } cases[] = {
        {"U+2C2C and U+012C are not commas", std::u16string(40, u'\u2C2C') + std::u16string(40, u'\u012C')},
        {"U+0100 and U+0001 are not zeros", std::u16string(20, u'\u0100') + u"," + std::u16string(20, u'\u0001')},
        {"all commas, zero last", std::u16string(63, u',') + u'\0'},
        {"U+8000 to U+FFFF are not zeros", std::u16string(70, u'\u8000') + u"," + std::u16string(70, u'\uFFFF')},
        {"U+FF2C, U+802C and U+7F2C are not commas",
         std::u16string(30, u'\uFF2C') + std::u16string(30, u'\u802C') + std::u16string(30, u'\u7F2C') + u","},
        {"high characters on both sides of a comma in a short text", std::u16string(u"\uFFFF,\u8000,\u0080\u00FF,")},
    };
    for (const auto& c : cases) {
        expectScan(c.characters, c.name);
        expectWhole(c.characters, c.name);
    }
}

// The lane tallies are summed after every run of steps; texts of nothing but
// commas over more than two runs fill every tally to its limit and go on
// (more than two runs of the earlier 16-bit lanes too).
TEST(ListTextScan, CountsPastTheLaneLimitInBothForms) {
    constexpr std::size_t run = 32767 * 16;
    std::u16string commas(2 * run + 21, u',');
    expectWhole(commas, "commas over two runs");
    commas += u'\0';
    commas += u",,,";
    expectScan(commas, "commas over two runs, then a zero");
}

TEST(ListTextScan, WholeCountsPastZeros) {
    const std::u16string text = std::u16string(u"a,\0,b", 5) + std::u16string(30, u',');
    for (const Implementation& scan : implementations()) {
        EXPECT_EQ(scan.whole(text.data(), text.size()), ListTextScan(text.size(), 32)) << scan.name;
    }
}

// Texts of 1 to 15 characters in a room of exactly their size, with a zero
// or a comma at every place: the short texts whose two blocks overlap.
TEST(ListTextScan, ShortRoomsCountEachCharacterOnce) {
    for (std::size_t room = 1; room < 16; ++room) {
        for (std::uint32_t pattern = 0; pattern < (1u << room); pattern += room < 12 ? 1 : 7) {
            std::u16string characters(room, u'a');
            for (std::size_t place = 0; place < room; ++place) {
                if ((pattern >> place) & 1u)
                    characters[place] = u',';
            }
            expectScan(characters, "room " + std::to_string(room) + ", commas " + std::to_string(pattern));
            expectWhole(characters, "room " + std::to_string(room) + ", commas " + std::to_string(pattern));
            characters[pattern % room] = u'\0';
            expectScan(characters, "room " + std::to_string(room) + ", commas " + std::to_string(pattern) +
                                       ", zero at " + std::to_string(pattern % room));
        }
    }
}

// countItemsUpToZero counts as itemCount does over the text before the first
// zero, in a block of exactly the characters a host handed over: the text
// alone, the text and its zero, and the text, its zero and characters after
// it that are not the text's (commas among them, and the rest of a range).
TEST(ListTextScan, CountItemsUpToZeroAgreesWithItemCountOfTheTextBeforeTheZero) {
    const std::u16string texts[] = {u"",          u"a",
                                    u"a,b,c",     u",",
                                    u"a,,b",      std::u16string(100, u','),
                                    u"range 1,5", u"range 5,1",
                                    u"range 7",   u"range -2147483648,2147483647",
                                    u"range1,5",  u"range",
                                    u"range ",    u"rang",
                                    u"Range 1,5", u"rangefinder,scope"};
    const std::u16string after[] = {u"", std::u16string(1, u'\0'), std::u16string(u"\0,9,,", 5),
                                    std::u16string(1, u'\0') + std::u16string(70, u',')};
    for (const std::u16string& text : texts) {
        const std::int32_t expected = ListSpecIterator(std::u16string_view(text)).itemCount();
        for (const std::u16string& tail : after) {
            const std::u16string characters = text + tail;
            const auto block = exactBlock(characters);
            EXPECT_EQ(ListSpecIterator::countItemsUpToZero(std::u16string_view(block.get(), characters.size())),
                      expected)
                << std::string(text.begin(), text.end()) << ", then " << tail.size() << " characters";
        }
    }
}

// A range whose numbers, or the white space after them, run to the very end
// of the characters a host handed over, with no zero after them: each number
// is read up to the last character and not one past it (in a block of
// exactly the characters, which the sanitizer build watches), and the count
// is the range's.
TEST(ListTextScan, ARangeThatRunsToTheEndOfTheCharactersIsReadWithinThem) {
    const struct {
        const char16_t* text;
        std::int32_t count;
        std::size_t lastAt; // where the last number's text starts
        std::int32_t last;
    } cases[] = {
        {u"range 1,5", 5, 8, 5},
        {u"range 1,5 ", 5, 8, 5},
        {u"range 1,5\t\r\n\v\f", 5, 8, 5},
        {u"range 0,12", 13, 8, 12},
        {u"range 1,", 2, 8, 0},
        {u"range 1, ", 2, 8, 0},
        {u"range 2,-", 3, 8, 0},
        {u"range 2,+ ", 3, 8, 0},
        {u"range 7", 1, 6, 7},
        {u"range 7  ", 1, 6, 7},
        {u"range -3", 1, 6, -3},
        {u"range \t ", 1, 6, 0},
        {u"range 99999999999", 1, 6, 2147483647},
    };
    for (const auto& c : cases) {
        const std::u16string characters = c.text;
        const std::string name(characters.begin(), characters.end());
        const auto block = exactBlock(characters);
        const std::u16string_view handed(block.get(), characters.size());
        EXPECT_EQ(ListSpecIterator::countItemsUpToZero(handed), c.count) << name;
        EXPECT_EQ(ListSpecIterator::parseNumber(handed.substr(c.lastAt)), c.last) << name;
        EXPECT_EQ(ListSpecIterator(handed).itemCount(), c.count) << name;
    }
}

// A range's numbers are read where they stand, up to the first zero or the
// room's end, whichever comes first: every room a host may hand over, cut
// anywhere in the text, and with a zero at any place, counts as itemCount of
// the text before the zero. The numbers about the 32-bit limits are where a
// parser of its own would go wrong first.
TEST(ListTextScan, CountItemsUpToZeroReadsARangesNumbersWhereTheyStand) {
    struct Case {
        std::u16string text;
        std::int32_t items;
    };
    const Case cases[] = {
        {u"range 0,25", 26},
        {u"range 0,2000000000", 2000000001},
        {u"range 0,2147483646", 2147483647},
        {u"range -1,2147483647", 2147483647},
        {u"range 1,2147483648", 2147483647},
        {u"range 2147483647,4294967296", 1},
        {u"range -2147483648,-2147483647", 2},
        {u"range -2147483649,-2147483647", 2},
        {u"range 99999999999999999999,2147483640", 8},
        {u"range 214748364,2147483650", 1932735284},
        {u"range \t\n 3, +7", 5},
        {u"range 3x,7", 5},
        {u"range 5,1", 5},
        {u"range 1 2,4", 4},
        {u"range +-1,4", 5},
        {u"range ,4", 5},
        {u"range 12", 1},
        {u"range_-4,-2", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListSpecIterator(std::u16string_view(c.text)).itemCount(), c.items)
            << std::string(c.text.begin(), c.text.end());
        for (std::size_t room = 0; room <= c.text.size(); ++room) {
            for (std::size_t zeroAt = 0; zeroAt <= room; ++zeroAt) {
                std::u16string characters = c.text.substr(0, room);
                if (zeroAt < room) {
                    characters[zeroAt] = u'\0';
                }
                const std::u16string beforeZero = characters.substr(0, std::min(characters.find(u'\0'), room));
                const std::int32_t expected = ListSpecIterator(std::u16string_view(beforeZero)).itemCount();
                const auto block = exactBlock(characters);
                EXPECT_EQ(ListSpecIterator::countItemsUpToZero(std::u16string_view(block.get(), room)), expected)
                    << std::string(c.text.begin(), c.text.end()) << ", room " << room << ", zero at " << zeroAt;
            }
        }
    }
}

} // namespace
} // namespace zintrel
