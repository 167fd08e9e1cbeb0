#include "module/ItemPlaces.h"

#include <algorithm>

namespace zintrel {

namespace {

// The most items for which the product estimate lands next to the answer.
constexpr std::int32_t productEstimateItems = std::int32_t{1} << 20;

double reciprocalOfLastIndex(std::int32_t itemCount) noexcept { return 1.0 / static_cast<double>(itemCount - 1); }

} // namespace

ItemPlaces::ItemPlaces(std::int32_t itemCount) noexcept
    : itemCount(itemCount), reciprocal(reciprocalOfLastIndex(itemCount)), placeStep(static_cast<float>(reciprocal)) {}

std::int32_t ItemPlaces::itemForPosition(float position) const noexcept {
    const double target = position;
    const double step = placeStep;
    const auto reaches = [target, step](std::int32_t item) { return target <= static_cast<double>(item) * step; };
    // The test is monotone in i: i x step grows with i (the step is positive
    // and rounding keeps order), so once an item qualifies every later one
    // does too, and the answer is the one item that qualifies while the item
    // before it does not. A list text of a few characters can describe two
    // billion items, so the items are not walked: the quotient position /
    // step lands on that item or next to it, and the monotone test settles
    // it from there in a step or two, whatever the count.
    const std::int32_t lastItem = itemCount - 1;
    if (!reaches(lastItem)) {
        // Above the last place, or not a number: no item qualifies.
        return -1;
    }
    if (reaches(0)) {
        return 0;
    }
    // Here 0 < position <= (N-1) x step, so the answer lies in 1 to N-1 and
    // the estimate, capped at N-1, fits 32 bits. It is truncated (rounding
    // it up would cost a call into the maths library on the 32-bit targets);
    // the settling covers the difference. The quotient position / step is
    // formed without a division, which would wait on the one that formed
    // the step: step x (N-1) is 1 + e with |e| below 2^-24 (the step's
    // rounding), so position x (N-1) is the quotient times 1 + e. Up to 2^20
    // items that is within an item of it; beyond, it is multiplied by 1 - e,
    // which leaves it off by a factor of 1 - e^2, well under an item for any
    // 32-bit count.
    const double lastIndex = static_cast<double>(lastItem);
    const double product = target * lastIndex;
    const double estimate = itemCount <= productEstimateItems ? product : product * (2.0 - step * lastIndex);
    std::int32_t item =
        std::max(static_cast<std::int32_t>(std::min(estimate, static_cast<double>(lastItem))), std::int32_t{1});
    while (!reaches(item)) {
        ++item;
    }
    while (reaches(item - 1)) {
        --item;
    }
    return item;
}

float ItemPlaces::positionForItem(std::int32_t listValue) const noexcept {
    return static_cast<float>(static_cast<double>(listValue) * reciprocal);
}

} // namespace zintrel
