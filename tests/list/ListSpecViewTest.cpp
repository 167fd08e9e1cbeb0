/*
 * Checks ListSpecView against ListSpecIterator, which serves as the reference. Both are built on
 * the same text, then counted, walked and sought in step, and each walk is copied into a vector of
 * Walked so that two walks compare as wholes. Two more tests use the view alone: one compares
 * label pointers with the source string, the other runs the view while allocations are made to
 * fail.
 */
#include "list/ListSpecView.h"

#include "list/ListSpecIterator.h"

#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {
namespace {

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();

// List texts of both forms, the malformed and the extreme among them: the
// view must walk each exactly as the iterator does.
const std::u16string_view texts[] = {
    u"red,green,blue",
    u" a = 3 , b, c=-2,d",
    u"",
    u",",
    u",,x,",
    u"=5,a=,b=  +7x",
    u"a=2147483647,b,c",
    u"\ttab , spaced  ",
    u"range 0,10",
    u"range -3,3",
    u"range 5",
    u"range",
    u"range ",
    u"range 10,0",
    u"range 2147483640,2147483647",
    u"range -2147483648,-2147483646",
    u"ranged 1,2",
    u"Range 1,2",
    u"rang",
};

// Owns its label, because the view's label is only a view and the item must stay whole after the
// walk has moved on.
struct Walked {
    std::int32_t index;
    std::int32_t value;
    std::u16string label;
    bool operator==(const Walked&) const = default;
};

// Starts with first(), so the whole list comes back wherever an earlier count or seek left the
// iterator.
std::vector<Walked> walk(ListSpecIterator& iterator) {
    std::vector<Walked> items;
    for (iterator.first(); !iterator.atEnd(); iterator.next()) {
        items.push_back({iterator.current().index, iterator.current().value, iterator.current().text});
    }
    return items;
}

std::vector<Walked> walk(ListSpecView& view) {
    std::vector<Walked> items;
    // The pause lasts for the loop body only, so first(), atEnd() and next() run outside it and
    // would still meet a refusal in force.
    for (view.first(); !view.atEnd(); view.next()) {
        test::AllocationFailurePause pause; // the test's own copy of the item
        items.push_back({view.current().index, view.current().value, std::u16string(view.current().label)});
    }
    return items;
}

TEST(ListSpecView, WalksEveryTextAsTheIteratorDoes) {
    for (const std::u16string_view text : texts) {
        const std::string name(text.begin(), text.end());
        ListSpecIterator iterator(text);
        ListSpecView view(text);
        EXPECT_EQ(view.itemCount(), iterator.itemCount()) << name;
        EXPECT_EQ(walk(view), walk(iterator)) << name;
        // Nothing rewinds between the rounds, so each seek starts where the calls before it left
        // the two objects. After a failed seek there is no item to compare, only the answer and,
        // for values, atEnd().
        for (const std::int32_t wanted : {-3, -2, 0, 1, 2, 3, 5, 7, 10, 11, largest, smallest}) {
            const bool iteratorFound = iterator.seekValue(wanted);
            EXPECT_EQ(view.seekValue(wanted), iteratorFound) << name << " value " << wanted;
            EXPECT_EQ(view.atEnd(), iterator.atEnd()) << name << " value " << wanted;
            if (iteratorFound) {
                EXPECT_EQ(view.current().index, iterator.current().index) << name << " value " << wanted;
            }
            const bool iteratorIndexFound = iterator.seekIndex(wanted);
            EXPECT_EQ(view.seekIndex(wanted), iteratorIndexFound) << name << " index " << wanted;
            if (iteratorIndexFound) {
                EXPECT_EQ(view.current().value, iterator.current().value) << name << " index " << wanted;
                EXPECT_EQ(view.current().label, iterator.current().text) << name << " index " << wanted;
            }
            EXPECT_EQ(view.hasValue(wanted), iterator.hasValue(wanted)) << name << " has " << wanted;
            EXPECT_EQ(view.valueOrFirst(wanted), listValueOrFirst(text, wanted)) << name << " or first " << wanted;
        }
    }
}

// The labels of a list are the caller's own characters; only a range's
// decimal labels are the view's.
TEST(ListSpecView, ListLabelsViewTheCallersCharacters) {
    // The items start at offsets 0, 5 and 10: the space after the first comma is skipped, and the
    // one before the second comma belongs to no start.
    const std::u16string text = u"one, two ,three";
    ListSpecView view(text);
    std::vector<const char16_t*> starts;
    for (view.first(); !view.atEnd(); view.next()) {
        starts.push_back(view.current().label.data());
    }
    EXPECT_EQ(starts, (std::vector<const char16_t*>{text.data(), text.data() + 5, text.data() + 10}));
}

// Walked, sought and counted with every allocation refused: nothing is asked
// of the heap and nothing is thrown.
TEST(ListSpecView, WalksWithEveryAllocationRefused) {
    // Four items: a, b=4, c and a label of 3000 characters, which a std::u16string could not copy
    // without the heap. Both strings are built before the refusal begins, since they allocate
    // themselves.
    const std::u16string list = u"a,b=4,c," + std::u16string(3000, u'x');
    const std::u16string range = u"range -1000,1000";
    test::AllocationScope scope;
    test::failAllocation(1, true);
    std::int64_t steps = 0;
    for (const std::u16string_view text : {std::u16string_view(list), std::u16string_view(range)}) {
        ListSpecView view(text);
        for (view.first(); !view.atEnd(); view.next()) {
            ++steps;
        }
        EXPECT_TRUE(view.seekValue(4));
        EXPECT_FALSE(view.hasValue(1001));
        EXPECT_GT(view.itemCount(), 3);
    }
    // The list gives 4 steps and the range 1000 + 1 + 1000 = 2001, so 2005 in all.
    EXPECT_EQ(steps, 4 + 2001);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.failures(), 0);
}

} // namespace
} // namespace zintrel
