#include "list/ListSpecIterator.h"

#include "list/ListSpecForm.h"
#include "list/ListSpecView.h"
#include "list/ListTextScan.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace zintrel {

namespace {

using listform::clampToInt32;
using listform::largestCount;
using listform::rangeBodyPosition;
using listform::rangeKeyword;
using listform::smallestValue;

bool isNumberWhiteSpace(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The value of an ASCII digit or letter, -1 for every other character (other
// scripts' digits and fullwidth forms included).
int digitValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return -1;
}

// A decimal number of a range body that starts at `at` and ends before `end`,
// read as parseNumber reads it, for a text that may end at a zero before
// `end`: the zero ends the white space, the sign and the digits as any other
// character that is none of them does. The magnitude is kept in 32 bits:
// past 2^31 it is clamped whatever digits follow, and the digits are only
// skipped, so it never wraps. Leaves `at` on the first character after the
// number.
std::int32_t readRangeNumber(const char16_t*& at, const char16_t* end) noexcept {
    while (at != end && isNumberWhiteSpace(*at))
        ++at;
    bool negative = false;
    if (at != end && (*at == u'-' || *at == u'+')) {
        negative = *at == u'-';
        ++at;
    }
    constexpr std::uint32_t magnitudeLimit = std::uint32_t{1} << 31;
    std::uint32_t magnitude = 0;
    // Nine digits cannot pass the limit: their loop tests one bound.
    constexpr std::ptrdiff_t unclampedDigits = 9;
    const char16_t* const unclampedEnd = end - at > unclampedDigits ? at + unclampedDigits : end;
    for (; at != unclampedEnd; ++at) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*at) - std::uint32_t{u'0'};
        if (digit > 9)
            break;
        magnitude = magnitude * 10 + digit;
    }
    for (; at != end; ++at) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*at) - std::uint32_t{u'0'};
        if (digit > 9)
            break;
        // At most 214748364 x 10 + 9 before the clamp: no wrap.
        magnitude = magnitude > magnitudeLimit / 10 ? magnitudeLimit : std::min(magnitude * 10 + digit, magnitudeLimit);
    }
    if (negative)
        return static_cast<std::int32_t>(0u - magnitude);
    return static_cast<std::int32_t>(std::min(magnitude, magnitudeLimit - 1));
}

} // namespace

ListSpecIterator::ListSpecIterator(std::u16string_view specText) : spec(specText), view(spec) {}

ListSpecIterator::ListSpecIterator(std::u16string&& specText) : spec(std::move(specText)), view(spec) {}

// end - start spans up to 2^32 - 1 and the count one more, so both are formed
// in 64 bits and the count is clamped to the 32-bit answer. A descending range
// counts its values too, though it yields none.
std::int32_t ListSpecIterator::rangeItemCount(RangeBounds bounds) noexcept {
    const std::int64_t difference = static_cast<std::int64_t>(bounds.last) - bounds.first;
    return static_cast<std::int32_t>(std::min((difference < 0 ? -difference : difference) + 1, largestCount));
}

// One item per "," plus one; labels, "=" and empty pieces do not matter.
std::int32_t ListSpecIterator::listItemCount(std::int64_t commas) noexcept {
    return static_cast<std::int32_t>(std::min(commas + 1, largestCount));
}

std::int32_t ListSpecIterator::itemCount() const noexcept { return view.itemCount(); }

// The form is told before the pass: a range's text is never passed over, only
// its numbers read.
std::int32_t ListSpecIterator::countItemsUpToZero(std::u16string_view characters) noexcept {
    if (startsAsRange(characters.data(), characters.size())) {
        return rangeItemCount(readRangeBoundsUpToZero(characters.data(), characters.size()));
    }
    return listItemCount(ListTextScan::upToZero(characters.data(), characters.size()).commas());
}

bool ListSpecIterator::startsAsRange(const char16_t* characters, std::size_t room) noexcept {
    return room >= rangeKeyword.size() && characters[0] == u'r' && characters[1] == u'a' && characters[2] == u'n' &&
           characters[3] == u'g' && characters[4] == u'e';
}

ListSpecIterator::RangeBounds ListSpecIterator::readRangeBoundsUpToZero(const char16_t* characters,
                                                                        std::size_t room) noexcept {
    const char16_t* const end = characters + room;
    // The body begins after "range" and its separator; a zero, or the room's
    // end, in the separator's place leaves the body empty.
    const char16_t* at =
        room > rangeKeyword.size() && characters[rangeKeyword.size()] != u'\0' ? characters + rangeBodyPosition : end;
    const std::int32_t first = readRangeNumber(at, end);
    // The number held no ",": the search goes on from its end.
    while (at != end && *at != u',' && *at != u'\0')
        ++at;
    if (at == end || *at == u'\0')
        return {first, first};
    ++at;
    return {first, readRangeNumber(at, end)};
}

// The view walks the iterator's own copy; the item is the view's, its label
// copied.
void ListSpecIterator::takeItem() {
    const ListSpecView::Item& viewed = view.current();
    item.index = viewed.index;
    item.value = viewed.value;
    item.text.assign(viewed.label);
}

void ListSpecIterator::first() {
    view.first();
    takeItem();
}

void ListSpecIterator::next() {
    view.next();
    takeItem();
}

bool ListSpecIterator::seekValue(std::int32_t value) {
    const bool found = view.seekValue(value);
    takeItem();
    return found;
}

bool ListSpecIterator::seekIndex(std::int32_t index) {
    const bool found = view.seekIndex(index);
    takeItem();
    return found;
}

bool ListSpecIterator::hasValue(std::int32_t value) { return view.hasValue(value); }

std::int32_t ListSpecIterator::parseNumber(std::u16string_view text, int base) noexcept {
    if (base < 2 || base > 36)
        return 0;
    std::size_t position = 0;
    while (position < text.size() && isNumberWhiteSpace(text[position]))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    // Once the magnitude passes the largest one a negative number can have,
    // the result is clamped whatever digits follow, so accumulation stops
    // there and the 64-bit magnitude never overflows.
    constexpr std::int64_t magnitudeLimit = -smallestValue;
    std::int64_t magnitude = 0;
    // Every number of a list specification is decimal: the base is then a
    // constant of the loop, and the 64-bit product a product by a constant.
    const auto accumulate = [&](auto digitBase) {
        for (; position < text.size(); ++position) {
            const int digit = digitValue(text[position]);
            if (digit < 0 || digit >= digitBase)
                break;
            if (magnitude <= magnitudeLimit)
                magnitude = magnitude * digitBase + digit;
        }
    };
    if (base == 10) {
        // Nine decimal digits fit 32 bits, which the 32-bit targets multiply
        // and add in single instructions; only longer numbers go on in 64.
        std::uint32_t leading = 0;
        for (int digits = 0; digits < 9 && position < text.size(); ++digits, ++position) {
            const auto digit = static_cast<std::uint32_t>(text[position]) - std::uint32_t{u'0'};
            if (digit > 9)
                break;
            leading = leading * 10 + digit;
        }
        magnitude = leading;
        accumulate(std::integral_constant<int, 10>{});
    } else {
        accumulate(base);
    }
    return clampToInt32(negative ? -magnitude : magnitude);
}

bool listHasValue(std::u16string_view specText, std::int32_t value) {
    ListSpecView view(specText);
    return view.hasValue(value);
}

std::int32_t listValueOrFirst(std::u16string_view specText, std::int32_t value) {
    ListSpecView view(specText);
    return view.valueOrFirst(value);
}

} // namespace zintrel
