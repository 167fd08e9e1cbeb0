/*
 * Checks how a text is read as items: either pieces between commas with optional "=value" parts,
 * or a "range" with a first and a last value. Two tables of cases run through the same
 * parameterized tests, once for each way of constructing the iterator, and iterate() turns a walk
 * into a vector to compare. Separate tests cover counts too large to walk, the cursor's behaviour
 * before the first item and past the end, and who owns the text and when memory is allocated. An
 * iterator yields nothing until first() or a seek has placed it.
 */
#include "list/ListSpecIterator.h"

#include "support/CountingAllocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace zintrel {
namespace {

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();

// One item as the iteration yields it.
struct Item {
    // The index is left out because iterate() checks it against the item's place.
    std::int32_t value;
    std::u16string text;
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Item;
// without it a failed match would print raw bytes.
void PrintTo(const Item& item, std::ostream* os) {
    *os << "{" << item.value << ", " << ::testing::PrintToString(item.text) << "}";
}

// Walks the iterator from `first` to its end, checking that each item's index
// is its place, and that the end holds for a few more steps.
std::vector<Item> iterate(ListSpecIterator& iterator) {
    std::vector<Item> items;
    for (iterator.first(); !iterator.atEnd(); iterator.next()) {
        // The vector's size before the push is the place this item should have.
        EXPECT_EQ(iterator.current().index, static_cast<std::int32_t>(items.size()))
            << "index of item " << items.size();
        items.push_back({iterator.current().value, iterator.current().text});
    }
    // A cursor that wrapped or started over would leave the end within these steps or show an
    // index other than -1.
    for (int extra = 0; extra < 3; ++extra) {
        iterator.next();
        EXPECT_TRUE(iterator.atEnd()) << "next " << extra + 1 << " past the end";
        EXPECT_EQ(iterator.current().index, -1);
    }
    return items;
}

// Builds the expected items of an ascending range; with from above to the result is empty.
std::vector<Item> rangeItems(std::int32_t from, std::int32_t to) {
    std::vector<Item> items;
    // The counter is 64 bits wide because with to at 2147483647 a 32-bit one could never pass it,
    // and the loop would not end.
    for (std::int64_t value = from; value <= to; ++value) {
        const auto text = std::to_string(value);
        // Decimal digits and "-" are ASCII, so widening char by char gives the right 16-bit text.
        items.push_back({static_cast<std::int32_t>(value), std::u16string(text.begin(), text.end())});
    }
    return items;
}

struct SpecCase {
    // Becomes part of the test's name through caseName, so two cases of one table must still
    // differ after that conversion.
    const char* name;
    std::u16string text;
    // Kept apart from items.size() because the two may differ: "a," counts 2 and yields one item,
    // "range 5,1" counts 5 and yields none.
    std::int32_t count;
    std::vector<Item> items;
};

// Shows a failing case by its name instead of its bytes.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

// The count is the number of commas plus one. A piece without a usable number takes the previous
// value plus one, or 0 if it is the first: "x=5,y,z=2,w" gives 5, 6, 2, 3. An empty piece is
// dropped only when it is the last.
const std::vector<SpecCase> listCases = {
    // Labels and values.
    {"empty text has no item but counts one", u"", 1, {}},
    {"labels take values from 0", u"a,b,c", 3, {{0, u"a"}, {1, u"b"}, {2, u"c"}}},
    {"a label alone follows the previous value", u"x=5,y,z=2,w", 4, {{5, u"x"}, {6, u"y"}, {2, u"z"}, {3, u"w"}}},
    {"negative value then label", u"x=-1,y", 2, {{-1, u"x"}, {0, u"y"}}},
    {"spaces around label and value", u" a = 3 , b", 2, {{3, u"a"}, {4, u"b"}}},
    {"spaces inside a label stay", u"two  words=3", 1, {{3, u"two  words"}}},
    {"equals at position 0 is part of the label", u"=5,b", 2, {{0, u"=5"}, {1, u"b"}}},
    {"only the first equals at position 0 counts", u"=a=5", 1, {{0, u"=a=5"}}},
    {"space before equals still splits", u" =5", 1, {{5, u""}}},
    {"value that is no number", u"a=x", 1, {{0, u"a"}}},
    {"empty value", u"a=", 1, {{0, u"a"}}},
    {"value stops at the second equals", u"a=1=2", 1, {{1, u"a"}}},
    {"value beyond 32 bits clamps up", u"a=99999999999", 1, {{largest, u"a"}}},
    {"value beyond 32 bits clamps down", u"a=-99999999999,b", 2, {{smallest, u"a"}, {smallest + 1, u"b"}}},
    // A label alone after 2147483647 keeps 2147483647 rather than wrap.
    {"label after the largest value stays at it",
     u"x=2147483647,y,z",
     3,
     {{largest, u"x"}, {largest, u"y"}, {largest, u"z"}}},
    {"label after the smallest value", u"x=-2147483648,y", 2, {{smallest, u"x"}, {smallest + 1, u"y"}}},
    // Trimming.
    {"tabs stay in a label", u"\ta\t,b", 2, {{0, u"\ta\t"}, {1, u"b"}}},
    {"only spaces are trimmed around tabs", u"  \t a \t  ", 1, {{0, u"\t a \t"}}},
    {"no-break and ideographic spaces stay", u"\u00A0a\u3000", 1, {{0, u"\u00A0a\u3000"}}},
    {"line feed and carriage return stay", u"\ra\n", 1, {{0, u"\ra\n"}}},
    {"spaces only give an empty label", u"   ", 1, {{0, u""}}},
    // Empty pieces.
    {"empty piece at the end is no item", u"a,", 2, {{0, u"a"}}},
    {"empty piece at the start is an item", u",a", 2, {{0, u""}, {1, u"a"}}},
    {"lone comma", u",", 2, {{0, u""}}},
    {"two commas", u",,", 3, {{0, u""}, {1, u""}}},
    {"empty piece in the middle", u"a,,b", 3, {{0, u"a"}, {1, u""}, {2, u"b"}}},
    {"a space after the last comma is an item", u"a, ", 2, {{0, u"a"}, {1, u""}}},
    {"value then two empty pieces", u"a,b=7,,", 4, {{0, u"a"}, {7, u"b"}, {8, u""}}},
    // Texts that resemble ranges.
    {"Range with a capital is a list", u"Range 1,5", 2, {{0, u"Range 1"}, {1, u"5"}}},
    {"rang is too short for a range", u"rang 1,5", 2, {{0, u"rang 1"}, {1, u"5"}}},
    {"range after a space is a list", u" range 1,5", 2, {{0, u"range 1"}, {1, u"5"}}},
};

// The count is the distance between the two values plus one, whichever is larger: "range 0,-5"
// counts 6. The numbers are read from the seventh character on, so "range1,5" loses its 1, leaves
// ",5" and runs from 0 to 5. A part that holds no number reads as 0, which makes
// "rangefinder,scope" the single item 0.
const std::vector<SpecCase> rangeCases = {
    {"ascending", u"range 1,5", 5, rangeItems(1, 5)},
    {"through zero", u"range -2,2", 5, rangeItems(-2, 2)},
    {"single value", u"range 3,3", 1, rangeItems(3, 3)},
    {"descending counts but yields nothing", u"range 5,1", 5, {}},
    {"descending through zero", u"range 0,-5", 6, {}},
    {"extra spaces before the numbers", u"range  1, 5", 5, rangeItems(1, 5)},
    {"text after the last value is ignored", u"range 1,5,9", 5, rangeItems(1, 5)},
    {"signs", u"range +1,+3", 3, rangeItems(1, 3)},
    {"separator is never examined", u"range1,5", 6, rangeItems(0, 5)},
    {"separator may be a comma", u"range,1,3", 3, rangeItems(1, 3)},
    {"separator may be a tab", u"range\t1,3", 3, rangeItems(1, 3)},
    {"word after range", u"rangefinder,scope", 1, rangeItems(0, 0)},
    // A body without "," ends where it begins.
    {"exactly range", u"range", 1, rangeItems(0, 0)},
    {"range and separator only", u"range ", 1, rangeItems(0, 0)},
    {"no comma", u"range 7", 1, rangeItems(7, 7)},
    {"no comma, negative", u"range -3", 1, rangeItems(-3, -3)},
    {"no comma, trailing text", u"range 4 to 9", 1, rangeItems(4, 4)},
    // The limits: the step past 2147483647 ends the iteration.
    {"last value is the largest", u"range 2147483645,2147483647", 3, rangeItems(2147483645, largest)},
    {"first value is the smallest", u"range -2147483648,-2147483646", 3, rangeItems(smallest, -2147483646)},
    {"both clamp to the largest", u"range 99999999999,99999999999", 1, rangeItems(largest, largest)},
    {"both clamp to the smallest", u"range -99999999999,-99999999999", 1, rangeItems(smallest, smallest)},
    {"first clamps to the largest, last below", u"range 99999999999,5", 2147483643, {}},
};

// Holds no state of its own; it ties SpecCase to the two tests below, which then run for both
// tables.
class ListSpecTable : public ::testing::TestWithParam<SpecCase> {};

TEST_P(ListSpecTable, CountsAndItems) {
    const SpecCase& c = GetParam();
    // The view selects the constructor that copies the text.
    ListSpecIterator iterator(std::u16string_view{c.text});
    // Asked before first(), so the count must not depend on a started iteration.
    EXPECT_EQ(iterator.itemCount(), c.count);
    EXPECT_THAT(iterate(iterator), ::testing::ElementsAreArray(c.items));
    // first restarts and yields the same items.
    EXPECT_THAT(iterate(iterator), ::testing::ElementsAreArray(c.items)) << "after a restart";
}

TEST_P(ListSpecTable, TakingOverTheTextReadsTheSame) {
    const SpecCase& c = GetParam();
    // The table entry is const, so a temporary copy is made for the iterator to take over. The
    // expectations are the same as for the copying constructor.
    ListSpecIterator iterator(std::u16string{c.text});
    EXPECT_EQ(iterator.itemCount(), c.count);
    EXPECT_THAT(iterate(iterator), ::testing::ElementsAreArray(c.items));
}

// GoogleTest accepts only ASCII letters, digits and underscores in these names. Other characters
// become underscores: "no comma, negative" turns into "no_comma_negative".
std::string caseName(const ::testing::TestParamInfo<SpecCase>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
            // One underscore stands for a whole run of other characters, and none is put at the
            // front.
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

// Both tables feed the same tests, so the prefixes List and Range must differ to keep the full
// test names apart.
INSTANTIATE_TEST_SUITE_P(List, ListSpecTable, ::testing::ValuesIn(listCases), caseName);
INSTANTIATE_TEST_SUITE_P(Range, ListSpecTable, ::testing::ValuesIn(rangeCases), caseName);

// Counts of texts too long or ranges too wide to iterate in a test.
TEST(ListSpecCount, WideRangesAndLongListsClampTo32Bits) {
    // The limit is 2147483647 values: 0 to 2147483646 is exactly that many, and one more value
    // still answers 2147483647. On the negative side -2147483647 to -1 just fits, while starting
    // at -2147483648 is one too many and is clamped. Only the case that ends one below the limit
    // shows that the answer isn't clamped too early.
    const struct {
        const char* name;
        std::u16string text;
        std::int32_t count;
    } cases[] = {
        {"just fits", u"range 0,2147483646", largest},
        {"one past", u"range 0,2147483647", largest},
        {"whole 32-bit range", u"range -2147483648,2147483647", largest},
        {"whole range descending", u"range 2147483647,-2147483648", largest},
        {"half the range, negative", u"range -2147483648,-1", largest},
        {"half the range minus one", u"range -2147483647,-1", largest},
        {"half the range minus two", u"range -2147483646,-1", largest - 1},
        {"beyond 32 bits both ways", u"range -99999999999,99999999999", largest},
    };
    for (const auto& c : cases) {
        // Only the count is asked for; walking two thousand million items would take far too long.
        EXPECT_EQ(ListSpecIterator(std::u16string_view{c.text}).itemCount(), c.count) << c.name;
    }
    // 100000 commas separate 100001 pieces, while the same length without a comma is one piece.
    EXPECT_EQ(ListSpecIterator(std::u16string(100000, u',')).itemCount(), 100001);
    EXPECT_EQ(ListSpecIterator(std::u16string(100000, u'x')).itemCount(), 1);
    // Commas are tallied per place in 16-bit counters that are summed before
    // they can overflow: a text of nothing but commas, several times longer
    // than one such run, fills every counter to its limit and goes on.
    constexpr std::size_t run = 65535 * 16;
    // The 21 commas past two full runs are one more group of sixteen and five left over, so what
    // remains after the last full run must be added as well.
    EXPECT_EQ(ListSpecIterator(std::u16string(2 * run + 21, u',')).itemCount(),
              static_cast<std::int32_t>(2 * run + 22));
}

// Every length around the sizes at which a counting loop may change its
// stride, with a "," at each place in turn and commas everywhere.
TEST(ListSpecCount, EveryCommaCountsWhereverItStands) {
    // Length 0 skips the inner loop and checks that the empty text counts 1.
    for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t place = 0; place < length; ++place) {
            std::u16string text(length, u'a');
            text[place] = u',';
            // The text is moved away here and built anew on the next pass.
            EXPECT_EQ(ListSpecIterator(std::move(text)).itemCount(), 2) << "length " << length << ", place " << place;
        }
        EXPECT_EQ(ListSpecIterator(std::u16string(length, u',')).itemCount(), static_cast<std::int32_t>(length) + 1)
            << "length " << length << " of commas only";
        // Characters that share a byte with "," (U+002C) are not commas.
        EXPECT_EQ(ListSpecIterator(std::u16string(length, u'\u2C2C')).itemCount(), 1) << "length " << length;
        // U+2C2C above holds the byte 2C in both halves, U+012C only in the low one; a comparison
        // by bytes instead of 16-bit units would count them as commas.
        EXPECT_EQ(ListSpecIterator(std::u16string(length, u'\u012C')).itemCount(), 1) << "length " << length;
    }
}

TEST(ListSpecIteration, ItemCountLeavesTheCursorAlone) {
    ListSpecIterator iterator(u"a,b=7,c");
    iterator.first();
    iterator.next();
    // Asked in the middle of a walk. The steps after it show that both the place and the running
    // value are kept: "c" still follows 7 with 8.
    EXPECT_EQ(iterator.itemCount(), 3);
    EXPECT_EQ(iterator.current().index, 1);
    EXPECT_EQ(iterator.current().value, 7);
    EXPECT_EQ(iterator.current().text, u"b");
    iterator.next();
    EXPECT_EQ(iterator.current().text, u"c");
    EXPECT_EQ(iterator.current().value, 8);
}

TEST(ListSpecIteration, NextBeforeFirstChangesNothing) {
    ListSpecIterator iterator(u"a,b");
    // A new iterator is at its end until first() is called, and next() from the end stays there.
    iterator.next();
    EXPECT_TRUE(iterator.atEnd());
    iterator.first();
    EXPECT_EQ(iterator.current().text, u"a");
}

// However often next is called at the end, the iteration never starts over:
// not even where one more step would pass 2147483647.
TEST(ListSpecIteration, EndHoldsAtTheLargestValue) {
    // Both texts reach 2147483647 on their second item, one as a range and one by a label that
    // follows 2147483646.
    for (const std::u16string_view text : {u"range 2147483646,2147483647", u"a=2147483646,b"}) {
        ListSpecIterator iterator(text);
        iterator.first();
        iterator.next();
        ASSERT_FALSE(iterator.atEnd()) << ::testing::PrintToString(std::u16string(text));
        EXPECT_EQ(iterator.current().value, largest);
        for (int step = 0; step < 10000; ++step) {
            iterator.next();
            ASSERT_TRUE(iterator.atEnd()) << ::testing::PrintToString(std::u16string(text)) << " step " << step;
        }
    }
}

// A range of more than 2147483647 values yields the first 2147483647 of them,
// as many as itemCount answers, so that every index fits 32 bits.
TEST(ListSpecIteration, RangeWiderThan32BitsStopsAtTheCount) {
    ListSpecIterator iterator(u"range -2147483648,2147483647");
    // Index 2147483646 is the last one yielded: -2147483648 + 2147483646 = -2.
    ASSERT_TRUE(iterator.seekIndex(largest - 1));
    EXPECT_EQ(iterator.current().value, -2);
    EXPECT_EQ(iterator.current().text, u"-2");
    iterator.next();
    EXPECT_TRUE(iterator.atEnd());
    EXPECT_TRUE(iterator.seekValue(-2));
    EXPECT_EQ(iterator.current().index, largest - 1);
    // -1 lies within the written bounds but would be item number 2147483648, so the seek fails.
    // listHasValue, in contrast, does answer for values beyond this limit.
    EXPECT_FALSE(iterator.seekValue(-1));
    EXPECT_FALSE(iterator.seekIndex(largest));

    // Exactly 2147483647 values, so here the limit cuts nothing off and the last written value,
    // -1, is reached.
    ListSpecIterator fits(u"range -2147483647,-1");
    ASSERT_TRUE(fits.seekIndex(largest - 1));
    EXPECT_EQ(fits.current().value, -1);
    fits.next();
    EXPECT_TRUE(fits.atEnd());
}

TEST(ListSpecOwnership, TheIteratorKeepsItsOwnCopy) {
    std::u16string text = u"a=1,b";
    ListSpecIterator iterator(std::u16string_view{text});
    // Overwrites the caller's string after construction; an iterator that only kept a view of it
    // would no longer read the two items.
    text.assign(u"range 5,9,x,y");
    EXPECT_EQ(iterator.itemCount(), 2);
    iterator.first();
    EXPECT_EQ(iterator.current().text, u"a");
}

TEST(ListSpecOwnership, TakingOverSavesTheCopy) {
    // Two hundred characters don't fit a string's internal buffer, so a copy has to allocate. With
    // a short text neither count below would prove anything.
    const std::u16string longText(200, u'x');
    // Copied before the scope opens, so that this allocation isn't counted.
    std::u16string given = longText;
    {
        test::AllocationScope scope;
        ListSpecIterator iterator(std::move(given));
        EXPECT_EQ(iterator.itemCount(), 1);
        // Covers both the construction by move and the call to itemCount.
        EXPECT_EQ(scope.allocations(), 0);
    }
    {
        test::AllocationScope scope;
        ListSpecIterator iterator(std::u16string_view{longText});
        EXPECT_EQ(scope.allocations(), 1);
        // Taken after construction, so the second comparison concerns itemCount alone.
        const auto afterConstruction = scope.allocations();
        EXPECT_EQ(iterator.itemCount(), 1);
        EXPECT_EQ(scope.allocations(), afterConstruction) << "itemCount allocates";
    }
}

TEST(ListSpecOwnership, AllocationFailuresReachTheCaller) {
    const std::u16string longText(200, u'x');
    {
        test::AllocationScope scope;
        // Set just before the construction, whose copy of the text is the allocation expected to
        // fail.
        test::failAllocation(1);
        EXPECT_THROW(ListSpecIterator(std::u16string_view{longText}), std::bad_alloc);
    }
    // Built before the failure is set up, so that only first() meets it. The first value,
    // -2147483648, has eleven characters, as many as a 32-bit value can need; the test relies on
    // that text being too long to store without allocating.
    ListSpecIterator iterator(u"range -2147483648,-2147483647");
    test::AllocationScope scope;
    test::failAllocation(1);
    EXPECT_THROW(iterator.first(), std::bad_alloc) << "building the item's text";
}

// Checked at compile time: neither construction nor assignment may copy an iterator, so its text
// is never duplicated that way unnoticed.
static_assert(!std::is_copy_constructible_v<ListSpecIterator> && !std::is_copy_assignable_v<ListSpecIterator>);

} // namespace
} // namespace zintrel
