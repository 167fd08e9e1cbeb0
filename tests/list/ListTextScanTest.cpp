#include "list/ListSpecIterator.h"
#include "list/ListTextScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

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
    return {length, std::count(characters.begin(), characters.begin() + length, u',')};
}

// Both scans to the zero: over exactly the characters, and over them padded
// with zeros to whole blocks, in a block that ends with the padding.
void expectScan(const std::u16string& characters, const std::string& name) {
    const auto block = exactBlock(characters);
    const ListTextScan scan = ListTextScan::upToZero(block.get(), characters.size());
    const auto [length, commas] = walked(characters);
    EXPECT_EQ(scan.length(), length) << name;
    EXPECT_EQ(scan.commas(), commas) << name;

    std::u16string padded = characters;
    padded.resize(ListTextScan::paddedRoom(characters.size()), u'\0');
    const auto paddedBlock = exactBlock(padded);
    const ListTextScan paddedScan = ListTextScan::upToZeroPadded(paddedBlock.get(), characters.size());
    EXPECT_EQ(paddedScan.length(), length) << name << ", padded";
    EXPECT_EQ(paddedScan.commas(), commas) << name << ", padded";
}

TEST(ListTextScan, PaddedRoomsHoldTheRoomAndAZeroInWholeBlocks) {
    for (const auto& [room, padded] : {std::pair<std::size_t, std::size_t>{0, 16}, {15, 16}, {16, 32}, {17, 32},
                                       {63, 64}, {64, 80}, {8192, 8208}}) {
        EXPECT_EQ(ListTextScan::paddedRoom(room), padded) << room;
    }
}

// Every room around the sizes at which the pass changes its stride (8, 16,
// 64 and the blocks after one and two steps), a zero at each place in turn,
// commas on both sides of it: the ones after the zero are not the text's.
TEST(ListTextScan, FindsTheFirstZeroAndCountsOnlyTheCommasBeforeIt) {
    for (std::size_t room = 0; room <= 150; ++room) {
        std::u16string pattern(room, u'a');
        for (std::size_t place = 0; place < room; place += 3) {
            pattern[place] = u',';
        }
        expectScan(pattern, "room " + std::to_string(room) + ", no zero");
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
    }
}

// The lane tallies are summed after every run of steps; texts of nothing but
// commas over more than two runs fill every tally to its limit and go on
// (more than two runs of the earlier 16-bit lanes too).
TEST(ListTextScan, CountsPastTheLaneLimitInBothForms) {
    constexpr std::size_t run = 32767 * 16;
    std::u16string commas(2 * run + 21, u',');
    EXPECT_EQ(ListTextScan::whole(commas).commas(), static_cast<std::int64_t>(commas.size()));
    commas += u'\0';
    commas += u",,,";
    expectScan(commas, "commas over two runs, then a zero");
}

TEST(ListTextScan, WholeCountsPastZeros) {
    const std::u16string text = std::u16string(u"a,\0,b", 5) + std::u16string(30, u',');
    const ListTextScan scan = ListTextScan::whole(text);
    EXPECT_EQ(scan.length(), text.size());
    EXPECT_EQ(scan.commas(), 32);
}

// Texts of 1 to 15 characters in a room of exactly their size, with a zero
// or a comma at every place: the short texts whose two blocks overlap.
TEST(ListTextScan, ShortRoomsCountEachCharacterOnce) {
    for (std::size_t room = 1; room < 16; ++room) {
        for (std::uint32_t pattern = 0; pattern < (1u << room); pattern += room < 12 ? 1 : 7) {
            std::u16string characters(room, u'a');
            for (std::size_t place = 0; place < room; ++place) {
                if ((pattern >> place) & 1u) characters[place] = u',';
            }
            expectScan(characters, "room " + std::to_string(room) + ", commas " + std::to_string(pattern));
            characters[pattern % room] = u'\0';
            expectScan(characters, "room " + std::to_string(room) + ", commas " + std::to_string(pattern) +
                                       ", zero at " + std::to_string(pattern % room));
        }
    }
}

// countItems counts as itemCount does, over a view of the text itself, with
// a scan of these characters or of others.
TEST(ListTextScan, CountItemsOverAViewAgreesWithItemCount) {
    const std::u16string texts[] = {u"",
                                    u"a",
                                    u"a,b,c",
                                    u",",
                                    u"a,,b",
                                    std::u16string(100, u','),
                                    u"range 1,5",
                                    u"range 5,1",
                                    u"range -2147483648,2147483647",
                                    u"range1,5",
                                    u"range",
                                    u"Range 1,5",
                                    u"rangefinder,scope"};
    for (const std::u16string& text : texts) {
        const std::int32_t expected = ListSpecIterator(std::u16string_view(text)).itemCount();
        const std::string name(text.begin(), text.end());
        EXPECT_EQ(ListSpecIterator::countItems(text, ListTextScan::whole(text)), expected) << name;
        const auto block = exactBlock(text + u'\0');
        EXPECT_EQ(ListSpecIterator::countItems(text, ListTextScan::upToZero(block.get(), text.size() + 1)), expected)
            << name;
        EXPECT_EQ(ListSpecIterator::countItems(text, ListTextScan::whole(u",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,")), expected)
            << name << ", with another text's scan";
    }
}

TEST(ListTextScan, AnIteratorTakesTheCommasOfItsOwnTextsScanOnly) {
    const std::u16string text = u"a,b,c,d,e,f,g,h,i,j,k";
    const ListTextScan own = ListTextScan::whole(text);
    EXPECT_EQ(ListSpecIterator(std::u16string(text), own).itemCount(), 11);
    // A scan of a text of another length is not the text's: the iterator
    // counts for itself.
    const ListTextScan other = ListTextScan::whole(u",,,,");
    EXPECT_EQ(ListSpecIterator(std::u16string(text), other).itemCount(), 11);
    // The range form counts by arithmetic whatever the scan says.
    const std::u16string range = u"range 1,5";
    EXPECT_EQ(ListSpecIterator(std::u16string(range), ListTextScan::whole(range)).itemCount(), 5);
}

} // namespace
} // namespace zintrel
