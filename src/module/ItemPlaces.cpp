#include "module/ItemPlaces.h"

namespace zintrel {

namespace {

double reciprocalOfLastIndex(std::int32_t itemCount) noexcept { return 1.0 / static_cast<double>(itemCount - 1); }

} // namespace

ItemPlaces::ItemPlaces(std::int32_t itemCount) noexcept
    : itemCount(itemCount), placeStep(static_cast<float>(reciprocalOfLastIndex(itemCount))) {}

std::int32_t ItemPlaces::itemForPosition(float position) const noexcept {
    const double target = position;
    const double step = placeStep;
    const auto reaches = [target, step](std::int32_t item) { return target <= static_cast<double>(item) * step; };
    // A list text of a few characters can describe two billion items, so the
    // first qualifying item is found by bisection instead of by walking the
    // items. That finds the same item as the walk because the test is
    // monotone in i: i x step grows with i (the step is positive and rounding
    // keeps order), so once an item qualifies every later one does too.
    // Invariant: every item below `low` fails; every item from `high` on
    // qualifies (`high` == itemCount: none is known to).
    std::int32_t low = 0;
    std::int32_t high = itemCount;
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (reaches(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low == itemCount ? -1 : low;
}

float ItemPlaces::positionForItem(std::int32_t listValue) const noexcept {
    return static_cast<float>(static_cast<double>(listValue) * reciprocalOfLastIndex(itemCount));
}

} // namespace zintrel
