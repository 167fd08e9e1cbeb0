#include "module/ItemPlaces.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zintrel {
namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

std::uint32_t bitsOf(float number) { return std::bit_cast<std::uint32_t>(number); }

std::string describe(float number) {
    std::ostringstream text;
    text.precision(17);
    text << number << " (bits 0x" << std::hex << bitsOf(number) << ")";
    return text.str();
}

// The walk over the items that defines the mapping: the first i, in order,
// for which position <= i x step in double precision; -1 when none.
struct ItemWalk {
    std::int32_t itemCount;
    float step;

    bool reaches(float position, std::int32_t item) const {
        return static_cast<double>(position) <= static_cast<double>(item) * static_cast<double>(step);
    }

    std::int32_t firstFrom(float position, std::int32_t from) const {
        for (std::int32_t item = from; item < itemCount; ++item) {
            if (reaches(position, item)) {
                return item;
            }
        }
        return -1;
    }
};

// The same walk, for positions given mostly in ascending order, resumed where
// the last one stopped: every item that fails a position also fails any
// position at or above it, so the items before the last answer need no
// second look. A position below the last one starts again at item 0.
class ResumedWalk {
public:
    explicit ResumedWalk(ItemWalk walk) : walk(walk) {}

    std::int32_t itemFor(float position) {
        if (!(position >= last)) {
            from = 0;
        }
        last = position;
        const std::int32_t item = walk.firstFrom(position, from);
        from = item == -1 ? walk.itemCount : item;
        return item;
    }

private:
    ItemWalk walk;
    float last = -infinity;
    std::int32_t from = 0;
};

// The neighbouring float towards +infinity (`direction` 1) or -infinity (-1),
// for finite values; std::nextafter does the same at many times the cost.
float neighbour(float value, int direction) {
    if (value == 0.0f) {
        const float tiny = std::numeric_limits<float>::denorm_min();
        return direction > 0 ? tiny : -tiny;
    }
    const std::uint32_t bits = bitsOf(value);
    const bool awayFromZero = (value > 0.0f) == (direction > 0);
    return std::bit_cast<float>(awayFromZero ? bits + 1 : bits - 1);
}

float stepFor(std::int32_t itemCount) { return static_cast<float>(1.0 / static_cast<double>(itemCount - 1)); }

// Positions at each item's place (the place rounded to single precision) and
// the floats just below and just above it, in ascending order.
std::vector<float> positionsAroundPlaces(std::int32_t itemCount, std::int32_t firstItem, std::int32_t lastItem) {
    const float step = stepFor(itemCount);
    std::vector<float> positions;
    positions.reserve(3 * static_cast<std::size_t>(lastItem - firstItem + 1));
    for (std::int32_t item = firstItem; item <= lastItem; ++item) {
        const float place = static_cast<float>(static_cast<double>(item) * static_cast<double>(step));
        positions.push_back(neighbour(place, -1));
        positions.push_back(place);
        positions.push_back(neighbour(place, 1));
    }
    return positions;
}

const std::vector<float>& specialPositions() {
    static const std::vector<float> positions = {-infinity,
                                                 -1.0f,
                                                 -0.5f,
                                                 -std::numeric_limits<float>::denorm_min(),
                                                 -0.0f,
                                                 0.0f,
                                                 std::numeric_limits<float>::denorm_min(),
                                                 1.0f,
                                                 std::nextafter(1.0f, 2.0f),
                                                 1.5f,
                                                 std::numeric_limits<float>::max(),
                                                 infinity,
                                                 notANumber,
                                                 -notANumber};
    return positions;
}

TEST(ItemPlaces, StepIsTheReciprocalRoundedToSinglePrecision) {
    struct Case {
        std::int32_t itemCount;
        std::uint32_t stepBits;
    };
    // 4 items: 0.3333333432674407958984375; 26 items:
    // 0.039999999105930328369140625, a little below 1/25.
    for (const Case c : {Case{2, 0x3F800000}, Case{3, 0x3F000000}, Case{4, 0x3EAAAAAB}, Case{26, 0x3D23D70A}}) {
        EXPECT_EQ(bitsOf(ItemPlaces(c.itemCount).step()), c.stepBits) << c.itemCount << " items";
    }
}

TEST(ItemPlaces, WorkedPositionsSelectTheirItems) {
    struct Case {
        const char* name;
        std::int32_t itemCount;
        float position;
        std::int32_t item;
    };
    const Case cases[] = {
        {"4 items, 0 selects the first", 4, 0.0f, 0},
        {"4 items, just above 0 selects the next, a ceiling", 4, 0.01f, 1},
        {"4 items, the float nearest 1/3 is item 1's place", 4, 0.3333333432674407958984375f, 1},
        {"4 items, below 0 selects the first", 4, -0.5f, 0},
        {"4 items, above 1 selects none", 4, 1.5f, -1},
        {"4 items, not a number selects none", 4, notANumber, -1},
        {"26 items, 1.0 lies above 25 x step", 26, 1.0f, -1},
        {"6 items, 0.6000000238 lies above 3 x step", 6, 0.60000002384185791015625f, 4},
        {"2 items, 1.0 is the last place", 2, 1.0f, 1},
        {"2 items, -0.0 selects the first", 2, -0.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemPlaces(c.itemCount).itemForPosition(c.position), c.item) << c.name;
    }
}

TEST(ItemPlaces, WorkedListValuesGiveTheirPositionsToTheBit) {
    struct Case {
        const char* name;
        std::int32_t itemCount;
        std::int32_t listValue;
        std::uint32_t positionBits;
    };
    const Case cases[] = {
        {"6 items, value 3: 0.60000002384185791015625", 6, 3, 0x3F19999A},
        {"4 items, value -1: -0.3333333432674407958984375", 4, -1, 0xBEAAAAAB},
        {"4 items, value 5: 1.66666662693023681640625", 4, 5, 0x3FD55555},
        {"4 items, value 3: 1.0", 4, 3, 0x3F800000},
        {"4 items, value 0: 0.0", 4, 0, 0x00000000},
        {"26 items, value 25: 1.0 (the product is formed from the double reciprocal)", 26, 25, 0x3F800000},
    };
    for (const Case& c : cases) {
        const float position = ItemPlaces(c.itemCount).positionForItem(c.listValue);
        EXPECT_EQ(bitsOf(position), c.positionBits) << c.name << ": got " << describe(position);
    }
}

// Compares the mapping with the walk for every given position.
// The special positions are walked from item 0 only when `walkSpecials` is
// set: above the last place the walk visits every item.
::testing::AssertionResult agreesWithTheWalk(std::int32_t itemCount, const std::vector<float>& ascending,
                                             bool resumeTheWalk, bool walkSpecials = true) {
    const ItemPlaces places(itemCount);
    const ItemWalk walk{itemCount, stepFor(itemCount)};
    ResumedWalk resumed(walk);
    std::int64_t mismatches = 0;
    std::ostringstream first;
    for (const float position : ascending) {
        const std::int32_t expected = resumeTheWalk ? resumed.itemFor(position) : walk.firstFrom(position, 0);
        const std::int32_t actual = places.itemForPosition(position);
        if (actual != expected && mismatches++ == 0) {
            first << "position " << describe(position) << ": walk gives " << expected << ", mapping gives " << actual;
        }
    }
    for (const float position : walkSpecials ? specialPositions() : std::vector<float>{}) {
        const std::int32_t expected = walk.firstFrom(position, 0);
        const std::int32_t actual = places.itemForPosition(position);
        if (actual != expected && mismatches++ == 0) {
            first << "position " << describe(position) << ": walk gives " << expected << ", mapping gives " << actual;
        }
    }
    if (mismatches == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << itemCount << " items, " << mismatches << " mismatches; first at "
                                         << first.str();
}

TEST(ItemPlaces, SelectsTheSameItemAsTheWalkForEveryCountUpToAFewThousand) {
    constexpr std::int32_t plainWalkUpTo = 256;
    constexpr std::int32_t largestCount = 3000;
    for (std::int32_t itemCount = 2; itemCount <= largestCount; ++itemCount) {
        const std::vector<float> positions = positionsAroundPlaces(itemCount, 0, itemCount - 1);
        ASSERT_TRUE(agreesWithTheWalk(itemCount, positions, itemCount > plainWalkUpTo));
    }
}

TEST(ItemPlaces, SelectsTheSameItemAsTheWalkForVeryLargeCounts) {
    // For these the walk over all items would take seconds, so it covers the
    // first few thousand places; every other place is checked against the
    // walk's own stopping rule: the answer qualifies and the item before it
    // does not (or, for -1, the last item does not).
    constexpr std::int32_t walkedItems = 4096;
    const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t itemCount : {largest, largest - 1, (1 << 30) + 1, 1000000007, (1 << 24) + 1, 1 << 24}) {
        ASSERT_TRUE(agreesWithTheWalk(itemCount, positionsAroundPlaces(itemCount, 0, walkedItems - 1), true, false));

        const ItemPlaces places(itemCount);
        const ItemWalk walk{itemCount, stepFor(itemCount)};
        std::vector<float> positions;
        for (const std::int32_t around : {itemCount / 3, itemCount / 2, itemCount - 4096}) {
            const std::vector<float> near = positionsAroundPlaces(itemCount, around, around + 64);
            positions.insert(positions.end(), near.begin(), near.end());
        }
        const std::vector<float> last = positionsAroundPlaces(itemCount, itemCount - 64, itemCount - 1);
        positions.insert(positions.end(), last.begin(), last.end());
        positions.insert(positions.end(), specialPositions().begin(), specialPositions().end());
        for (const float position : positions) {
            const std::int32_t item = places.itemForPosition(position);
            if (item == -1) {
                EXPECT_FALSE(walk.reaches(position, itemCount - 1))
                    << itemCount << " items, position " << describe(position) << " reaches the last item";
            } else {
                EXPECT_TRUE(walk.reaches(position, item))
                    << itemCount << " items, position " << describe(position) << " does not reach item " << item;
                EXPECT_TRUE(item == 0 || !walk.reaches(position, item - 1))
                    << itemCount << " items, position " << describe(position) << " already reaches item " << item - 1;
            }
        }
    }
}

// The exact error of a double product: a x b - fl(a x b), by splitting both
// factors into halves whose products are exact.
double productError(double a, double b, double product) {
    const auto split = [](double x, double& high, double& low) {
        const double scaled = x * 134217729.0; // 2^27 + 1
        high = scaled - (scaled - x);
        low = x - high;
    };
    double aHigh = 0, aLow = 0, bHigh = 0, bLow = 0;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

struct Halfway {
    std::int32_t itemCount;
    std::int32_t listValue;
    float tiesToEven;
};

// The two floats around a positive `value` and whether it lies exactly
// halfway between them; the even one is the one ties round to.
bool halfwayBetweenFloats(double value, float& even, float& awayFromError, double error) {
    int exponent = 0;
    std::frexp(value, &exponent); // value = m x 2^exponent, 0.5 <= m < 1
    const double spacing = std::ldexp(1.0, exponent - 24);
    const double units = value / spacing;
    const double lowerUnits = std::floor(units);
    if (units - lowerUnits != 0.5) {
        return false;
    }
    const double lower = lowerUnits * spacing;
    const double upper = lower + spacing;
    const bool lowerIsEven = std::fmod(lowerUnits, 2.0) == 0.0;
    even = static_cast<float>(lowerIsEven ? lower : upper);
    // Rounding the exact product once, with no double step between, would
    // go towards the side its error points to.
    awayFromError = static_cast<float>(error < 0 ? lower : upper);
    return true;
}

// List values and counts whose double product lies exactly halfway between
// two floats while the exact product lies on the side of the odd one, so
// that rounding straight from wider precision would give the other float.
std::vector<Halfway> findHalfwayProducts() {
    std::vector<Halfway> found;
    const auto consider = [&found](std::int32_t itemCount, std::int64_t listValue) {
        if (listValue > std::numeric_limits<std::int32_t>::max()) {
            return;
        }
        const double reciprocal = 1.0 / static_cast<double>(itemCount - 1);
        const double product = static_cast<double>(listValue) * reciprocal;
        const double error = productError(static_cast<double>(listValue), reciprocal, product);
        float even = 0;
        float direct = 0;
        if (error != 0 && halfwayBetweenFloats(product, even, direct, error) && even != direct) {
            found.push_back({itemCount, static_cast<std::int32_t>(listValue), even});
        }
    };
    // Positions above 1: list values near (N-1) x M for M just above 2^24,
    // where floats lie 2 apart and midpoints are odd integers.
    for (std::int32_t lastIndex = 2; lastIndex <= 127; ++lastIndex) {
        for (std::int64_t multiple = (1 << 24) + 1; multiple < (1 << 24) + 64; multiple += 2) {
            for (std::int64_t offset = -1; offset <= 1; ++offset) {
                consider(lastIndex + 1, lastIndex * multiple + offset);
            }
        }
    }
    // Positions between 0.5 and 1: counts whose last index is 2^25 times a
    // small odd number, so that some values divided by it are midpoints.
    for (const std::int32_t factor : {3, 5, 7, 9, 11, 13, 15}) {
        const std::int32_t lastIndex = factor << 25;
        if (lastIndex <= 0) {
            continue;
        }
        for (std::int64_t odd = (1 << 24) + 1; odd < (1 << 24) + 256; odd += 2) {
            consider(lastIndex + 1, factor * odd);
        }
    }
    return found;
}

TEST(ItemPlaces, RoundsAHalfwayDoubleProductToEvenAsDoublePrecisionDoes) {
    const std::vector<Halfway> cases = findHalfwayProducts();
    ASSERT_GE(cases.size(), 20u) << "the search found too few halfway products";
    bool belowOne = false;
    for (const Halfway& c : cases) {
        belowOne = belowOne || c.tiesToEven < 1.0f;
        const float position = ItemPlaces(c.itemCount).positionForItem(c.listValue);
        EXPECT_EQ(bitsOf(position), bitsOf(c.tiesToEven))
            << c.itemCount << " items, list value " << c.listValue << ": got " << describe(position) << ", expected "
            << describe(c.tiesToEven);
        const float negative = ItemPlaces(c.itemCount).positionForItem(-c.listValue);
        EXPECT_EQ(bitsOf(negative), bitsOf(-c.tiesToEven))
            << c.itemCount << " items, list value " << -c.listValue << ": got " << describe(negative);
    }
    EXPECT_TRUE(belowOne) << "no halfway product between 0 and 1 was found";
}

} // namespace
} // namespace zintrel
