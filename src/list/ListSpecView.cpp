/*
 * Steps one cursor through the items of a text, in either of two forms that the constructor
 * settles once. The cursor item is written only by placeRangeItem and stepList, so every move ends
 * in one of them. A range reaches any place by arithmetic, whereas a list is walked from its first
 * piece, because a piece without a number takes its value from the item before. In range form
 * start stays the lower bound; in list form it is the scan position and moves along with the walk.
 */
#include "list/ListSpecView.h"

#include "list/ListSpecForm.h"
#include "list/ListSpecIterator.h"
#include "list/ListTextScan.h"

#include <algorithm>
#include <charconv>

namespace zintrel {

namespace {

using listform::clampToInt32;
using listform::largestCount;
using listform::rangeBodyPosition;
using listform::rangeKeyword;

// Only U+0020 is trimmed, as the iterator trims.
std::u16string_view trimSpaces(std::u16string_view label) noexcept {
    const auto firstKept = label.find_first_not_of(u' ');
    // Covers empty and all-space labels; substr would throw on a start of npos, and this function
    // is noexcept.
    if (firstKept == std::u16string_view::npos) {
        return {};
    }
    const auto lastKept = label.find_last_not_of(u' ');
    return label.substr(firstKept, lastKept - firstKept + 1);
}

} // namespace

ListSpecView::ListSpecView(std::u16string_view specText) noexcept : spec(specText) {
    isRange = spec.substr(0, rangeKeyword.size()) == rangeKeyword;
    if (!isRange) {
        return;
    }
    std::u16string_view body = spec;
    // A bare "range" is shorter than the body position, so the minimum keeps remove_prefix within
    // the text. The empty body then reads as 0, giving the single item 0.
    body.remove_prefix(std::min(rangeBodyPosition, body.size()));
    start = ListSpecIterator::parseNumber(body);
    // Without a comma the range holds one value: "range 5" runs from 5 to 5.
    end = start;
    const auto comma = body.find(u',');
    if (comma != std::u16string_view::npos) {
        body.remove_prefix(comma + 1);
        end = ListSpecIterator::parseNumber(body);
    }
}

std::int32_t ListSpecView::itemCount() const noexcept {
    if (isRange) {
        const std::int64_t difference = static_cast<std::int64_t>(end) - start;
        return static_cast<std::int32_t>(std::min((difference < 0 ? -difference : difference) + 1, largestCount));
    }
    // Counts by commas alone, so the count can exceed what a walk yields: an empty text counts 1,
    // yet first goes straight to the end.
    return static_cast<std::int32_t>(std::min(ListTextScan::whole(spec).commas() + 1, largestCount));
}

void ListSpecView::first() noexcept {
    if (isRange) {
        placeRangeItem(start, 0);
        return;
    }
    // Rewinds the scan; a first label without a number then takes the candidate value 0.
    start = 0;
    stepList(0, 0);
}

void ListSpecView::next() noexcept {
    if (atEnd()) {
        return;
    }
    const std::int64_t candidateValue = static_cast<std::int64_t>(item.value) + 1;
    const std::int64_t candidateIndex = static_cast<std::int64_t>(item.index) + 1;
    if (isRange) {
        placeRangeItem(candidateValue, candidateIndex);
    } else {
        stepList(candidateValue, candidateIndex);
    }
}

// The candidate is formed in 64 bits, so the step past a last value of
// 2147483647 ends the walk rather than wrapping round.
void ListSpecView::placeRangeItem(std::int64_t candidateValue, std::int64_t candidateIndex) noexcept {
    // A descending range ends here on first: for "range 7,3" the candidate 7 is already past 3.
    const bool past = candidateValue > end || candidateIndex >= largestCount;
    item.index = past ? -1 : static_cast<std::int32_t>(candidateIndex);
    item.value = clampToInt32(candidateValue);
    // Twelve characters hold every 32-bit integer in decimal, its sign too.
    std::array<char, 12> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), item.value);
    const auto length = static_cast<std::size_t>(written.ptr - digits.data());
    std::copy(digits.data(), written.ptr, decimal.begin());
    item.label = std::u16string_view(decimal.data(), length);
}

// The number of items a walk yields, which unlike itemCount is 0 for a descending range.
std::int64_t ListSpecView::rangeSteps() const noexcept {
    if (start > end) {
        return 0;
    }
    return std::min(static_cast<std::int64_t>(end) - start + 1, largestCount);
}

void ListSpecView::stepList(std::int64_t candidateValue, std::int64_t candidateIndex) noexcept {
    const auto scan = static_cast<std::size_t>(start);
    // The clamp makes a plain label after "a=2147483647" take 2147483647 again.
    item.value = clampToInt32(candidateValue);
    if (scan >= spec.size() || candidateIndex >= largestCount) {
        item.index = -1;
        return;
    }
    // The last piece has no comma; left at npos, the end plus one would wrap to 0 and restart the
    // walk.
    const std::size_t pieceEnd = std::min(spec.find(u',', scan), spec.size());
    std::u16string_view label = spec.substr(scan, pieceEnd - scan);
    // "=" is looked for before trimming; a piece that begins with it is a
    // label alone.
    const auto equals = label.find(u'=');
    if (equals != std::u16string_view::npos && equals > 0) {
        item.value = ListSpecIterator::parseNumber(label.substr(equals + 1));
        label = label.substr(0, equals);
    }
    // Past the comma, or past the text after the last piece. In "a=5,b" the first step leaves
    // start at 4, and "b" then takes 6.
    start = static_cast<std::int32_t>(pieceEnd + 1);
    item.index = static_cast<std::int32_t>(candidateIndex);
    item.label = trimSpaces(label);
}

bool ListSpecView::seekValue(std::int32_t value) noexcept {
    if (isRange) {
        const std::int64_t steps = rangeSteps();
        const std::int64_t offset = static_cast<std::int64_t>(value) - start;
        // A miss uses steps as its place, which placeRangeItem always treats as past the end. In
        // "range 3,7" steps is 5: seeking 6 gives place 3, while seeking 9 gives place 5, whose
        // candidate 8 exceeds 7.
        const std::int64_t place = offset >= 0 && offset < steps ? offset : steps;
        placeRangeItem(start + place, place);
        return !atEnd();
    }
    for (first(); !atEnd(); next()) {
        if (item.value == value) {
            return true;
        }
    }
    return false;
}

bool ListSpecView::seekIndex(std::int32_t index) noexcept {
    if (isRange) {
        const std::int64_t steps = rangeSteps();
        const std::int64_t place = index >= 0 && index < steps ? index : steps;
        placeRangeItem(start + place, place);
        return !atEnd();
    }
    for (first(); !atEnd(); next()) {
        if (item.index == index) {
            return true;
        }
    }
    return false;
}

bool ListSpecView::hasValue(std::int32_t value) noexcept {
    if (isRange) {
        return start <= value && value <= end;
    }
    return seekValue(value);
}

std::int32_t ListSpecView::valueOrFirst(std::int32_t value) noexcept {
    if (hasValue(value)) {
        return value;
    }
    // Needed because a failed search leaves a list at its end and does not move a range's cursor
    // at all.
    first();
    return atEnd() ? 0 : item.value;
}

} // namespace zintrel
