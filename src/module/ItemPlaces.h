#pragma once

#include <cstdint>

namespace zintrel {

// Where the items of a list of N items sit along the Animation Position: item
// i at i x step, step being 1/(N-1) rounded to single precision. Maps a
// position to the item it has reached and an item to its position, bit for bit
// the same on every target.
class ItemPlaces {
public:
    // `itemCount` is at least 2; fewer items have no places to map between.
    explicit ItemPlaces(std::int32_t itemCount) noexcept;

    // 1/(N-1) divided in double precision, then rounded to single precision.
    float step() const noexcept { return placeStep; }

    // The first item i for which position <= i x step, the product formed in
    // double precision from the single-precision step: a ceiling, not the
    // nearest item. -1 when no item qualifies, which includes a position that
    // is not a number.
    std::int32_t itemForPosition(float position) const noexcept;

    // listValue x 1/(N-1), both in double precision, rounded to single
    // precision. Values outside 0 to N-1 give positions outside 0 to 1.
    float positionForItem(std::int32_t listValue) const noexcept;

private:
    std::int32_t itemCount;
    // 1/(N-1) in double precision: the list-to-position factor, and the step
    // before it is rounded.
    double reciprocal;
    float placeStep;
};

} // namespace zintrel
