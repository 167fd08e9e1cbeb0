/*
 * Checks where seeks by value and by index leave a ListSpecIterator, and what listHasValue and
 * listValueOrFirst answer for a text. Hand-written cases fix the expected item for lists, ranges
 * and empty text. The range test steps one iterator item by item, seeks with a second one over the
 * same text, and compares the whole cursor after both, failed seeks included. A seek needs no call
 * to first() before it, and next() goes on from the item it found.
 */
#include "list/ListSpecIterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zintrel {
namespace {

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();

TEST(ListSpecSeek, ByValueAndIndexInAList) {
    ListSpecIterator iterator(u"a=3,b");
    // "a" takes 3 and "b" follows with 4, so value 4 is the second item, index 1.
    EXPECT_TRUE(iterator.seekValue(4));
    EXPECT_EQ(iterator.current().index, 1);
    EXPECT_EQ(iterator.current().text, u"b");

    EXPECT_FALSE(iterator.seekValue(7));
    EXPECT_TRUE(iterator.atEnd());

    // The failed seek above left the cursor at the end, so this also shows that a seek can start
    // from there.
    EXPECT_TRUE(iterator.seekIndex(1));
    EXPECT_EQ(iterator.current().text, u"b");
    EXPECT_EQ(iterator.current().value, 4);

    EXPECT_TRUE(iterator.seekIndex(0)) << "a seek after the cursor has moved on starts over";
    EXPECT_EQ(iterator.current().text, u"a");

    EXPECT_FALSE(iterator.seekIndex(2));
    EXPECT_TRUE(iterator.atEnd());
    EXPECT_FALSE(iterator.seekIndex(-1)) << "-1 is the end marker, not an item";
    EXPECT_TRUE(iterator.atEnd());
}

TEST(ListSpecSeek, FirstOfEqualValuesWins) {
    ListSpecIterator iterator(u"a=1,b=1");
    ASSERT_TRUE(iterator.seekValue(1));
    EXPECT_EQ(iterator.current().text, u"a");
    EXPECT_EQ(iterator.current().index, 0);

    // The match at index 0 wins although another item with value 5 comes later: position in the
    // text decides.
    ListSpecIterator later(u"a=5,b=1,c=5");
    ASSERT_TRUE(later.seekValue(5));
    EXPECT_EQ(later.current().text, u"a");
}

TEST(ListSpecSeek, EmptyTextFindsNothing) {
    ListSpecIterator iterator(u"");
    EXPECT_FALSE(iterator.seekValue(0));
    // Index 0 is missing even though itemCount answers 1 for an empty text, so a seek can't rely
    // on the count alone.
    EXPECT_FALSE(iterator.seekIndex(0));
    EXPECT_TRUE(iterator.atEnd());
}

TEST(ListSpecSeek, InARange) {
    ListSpecIterator iterator(u"range -2,2");
    // In a range the index is the distance from the first value: 1 - (-2) = 3.
    ASSERT_TRUE(iterator.seekValue(1));
    EXPECT_EQ(iterator.current().index, 3);
    EXPECT_EQ(iterator.current().text, u"1");
    iterator.next();
    EXPECT_EQ(iterator.current().value, 2);
    iterator.next();
    EXPECT_TRUE(iterator.atEnd());

    ASSERT_TRUE(iterator.seekIndex(0));
    EXPECT_EQ(iterator.current().text, u"-2");
    // 3 and -3 lie just outside the two bounds.
    EXPECT_FALSE(iterator.seekValue(3));
    EXPECT_FALSE(iterator.seekValue(-3));

    ListSpecIterator descending(u"range 5,1");
    EXPECT_FALSE(descending.seekValue(3)) << "a descending range yields no items";
    // itemCount answers 5 for this text, yet index 0 is not there: a descending range counts its
    // span but has no items.
    EXPECT_FALSE(descending.seekIndex(0));
}

// Where the cursor stands after a seek: the state stepping from the first item
// reaches, which the range seeks must reproduce without stepping.
struct Cursor {
    bool found;
    std::int32_t index;
    std::int32_t value;
    std::u16string text;
    // Compares all four fields, so a failed seek must also leave the same index, value and text as
    // stepping off the end.
    bool operator==(const Cursor&) const = default;
};

void PrintTo(const Cursor& c, std::ostream* os) {
    *os << (c.found ? "found " : "not found ") << c.index << " " << c.value << " " << ::testing::PrintToString(c.text);
}

// Starts with first(), so the result doesn't depend on where an earlier search left the iterator.
template <typename Matches>
Cursor stepUntil(ListSpecIterator& iterator, Matches matches) {
    iterator.first();
    while (!iterator.atEnd() && !matches(iterator.current()))
        iterator.next();
    const auto& item = iterator.current();
    // Found is taken from atEnd and not from the predicate: a search for index -1 would match the
    // end's own index, yet must count as not found.
    return {!iterator.atEnd(), item.index, item.value, item.text};
}

// The seek's answer is passed in, so a wrong return value fails the comparison even when the
// position is right.
Cursor cursorOf(ListSpecIterator& iterator, bool found) {
    const auto& item = iterator.current();
    return {found, item.index, item.value, item.text};
}

TEST(ListSpecSeek, RangeSeeksMatchStepping) {
    const std::u16string texts[] = {
        u"range 1,5",
        u"range -2,2",
        u"range 3,3",
        u"range 5,1",
        u"range",
        u"range 2147483640,2147483647",
        u"range -2147483648,-2147483640",
        u"range 2147483647,2147483647",
        u"range -2147483648,-2147483648",
        u"range 2147483647,2147483640",
    };
    for (const auto& text : texts) {
        ListSpecIterator reference(std::u16string_view{text});
        // This iterator is never reset between seeks, so a seek starts wherever the last one
        // stopped, on an item or at the end.
        ListSpecIterator seeking(std::u16string_view{text});
        const std::int32_t count = reference.itemCount();
        reference.first();
        // A descending range is at its end right after first(), so low is then just the value the
        // end state holds.
        const std::int64_t low = reference.current().value;
        // Counts in 64 bits because the window passes the 32-bit limits: from 2147483640 with 8
        // items it runs up to 2147483651.
        for (std::int64_t wanted = low - 3; wanted <= low + count + 3; ++wanted) {
            // Such values can't be passed to seekValue; the cast below would turn them into
            // others.
            if (wanted < smallest || wanted > largest)
                continue;
            const auto value = static_cast<std::int32_t>(wanted);
            const Cursor expected = stepUntil(reference, [&](const ListSpecItem& i) { return i.value == value; });
            const bool found = seeking.seekValue(value);
            EXPECT_EQ(cursorOf(seeking, found), expected)
                << ::testing::PrintToString(text) << " seekValue(" << value << ")";
        }
        // Covers -1, the end's index, and for "range 1,5" runs from -3 to 8.
        for (std::int32_t index = -3; index <= count + 3; ++index) {
            const Cursor expected = stepUntil(reference, [&](const ListSpecItem& i) { return i.index == index; });
            const bool found = seeking.seekIndex(index);
            EXPECT_EQ(cursorOf(seeking, found), expected)
                << ::testing::PrintToString(text) << " seekIndex(" << index << ")";
        }
    }
}

TEST(ListSpecFunctions, HasValue) {
    const struct {
        const char* name;
        std::u16string text;
        std::int32_t value;
        bool has;
    } cases[] = {
        {"range last value", u"range 1,5", 5, true},
        {"range past the last", u"range 1,5", 6, false},
        {"range below the first", u"range 1,5", 0, false},
        {"descending range has no value", u"range 5,1", 3, false},
        {"list value after equals", u"a=3,b", 3, true},
        {"list value following", u"a=3,b", 4, true},
        {"list value skipped", u"a=3,b", 0, false},
        {"empty text", u"", 0, false},
        {"empty piece is an item", u",", 0, true},
        {"trailing empty piece is no item", u"a,", 1, false},
        {"label after the largest value", u"x=2147483646,y,z", largest, true},
        {"range wider than 2147483647 values, its last", u"range -10,2147483647", largest, true},
        {"range wider than 2147483647 values, past the 2147483647th", u"range -10,2147483647", 2147483640, true},
        {"the whole 32-bit range, 0", u"range -2147483648,2147483647", 0, true},
        {"the whole 32-bit range, its first", u"range -2147483648,2147483647", smallest, true},
        {"the whole 32-bit range, its last", u"range -2147483648,2147483647", largest, true},
        {"descending whole range has no value", u"range 2147483647,-2147483648", 0, false},
    };
    for (const auto& c : cases) {
        // The answer isn't bound by the iterator's limit of 2147483647 items. In "range
        // -10,2147483647" the last item stepping reaches is 2147483636, yet 2147483640 is reported
        // as present.
        EXPECT_EQ(listHasValue(c.text, c.value), c.has) << c.name;
    }
}

// The value itself if the text has it, otherwise the first item's value, otherwise 0 when there
// are no items. A 0 alone therefore doesn't tell an empty text from an item with value 0.
TEST(ListSpecFunctions, ValueOrFirst) {
    const struct {
        const char* name;
        std::u16string text;
        std::int32_t value;
        std::int32_t answer;
    } cases[] = {
        {"value present", u"a=3,b", 4, 4},
        {"value absent gives the first", u"a=3,b", 9, 3},
        {"empty text gives 0", u"", 7, 0},
        {"empty text, negative value", u"", -7, 0},
        {"range absent gives its first", u"range 2,5", 9, 2},
        {"range present", u"range 2,5", 5, 5},
        {"descending range has no item", u"range 5,1", 9, 0},
        {"list with a negative first value", u"a=-4,b=10", 9, -4},
        {"range wider than 2147483647 values, its last", u"range -10,2147483647", largest, largest},
        {"the whole 32-bit range, 5", u"range -2147483648,2147483647", 5, 5},
    };
    for (const auto& c : cases) {
        // In the whole 32-bit range, 5 stands at position 2147483653, beyond the items an iterator
        // yields, and must still be found instead of falling back to the first value.
        EXPECT_EQ(listValueOrFirst(c.text, c.value), c.answer) << c.name;
    }
}

} // namespace
} // namespace zintrel
