#include "bench/TrueFloor.h"

#include "abi/SEGUIRecord.h"
#include "bench/ChangeBuffer.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace zintrel::bench {

namespace {

// The module's pins: the position, and the list with its text.
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
constexpr std::int64_t largestCount = std::numeric_limits<std::int32_t>::max();
// A run of whole steps adds at most 4 to a byte lane of the tally per step.
constexpr std::size_t mostStepsPerRun = 255 / 4;

std::int32_t code(GuiRequest request) { return static_cast<std::int32_t>(request); }

// 16 characters packed to 16 bytes with signed saturation: a zero stays zero
// and a "," stays ",", and no other character becomes either, whatever its
// high byte (U+012C packs to 0x7F, U+FF2C to 0x80). The buffers of
// withChangeBuffer are aligned to 16 bytes and the pass reads them in whole
// steps from their start, so its loads are aligned: an aligned load folds
// into the pack, an unaligned one is an instruction of its own.
__m128i packed(const char16_t* characters) noexcept {
    const auto* blocks = reinterpret_cast<const __m128i*>(characters);
    return _mm_packs_epi16(_mm_load_si128(blocks), _mm_load_si128(blocks + 1));
}

// A step of 64 characters as four packed blocks.
struct Step {
    __m128i a, b, c, d;

    explicit Step(const char16_t* characters) noexcept
        : a(packed(characters)), b(packed(characters + 16)), c(packed(characters + 32)), d(packed(characters + 48)) {}

    bool holdsZero() const noexcept {
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
    }
    // -1 in a byte lane for each of the four blocks that holds a "," there.
    __m128i commaLanes() const noexcept {
        const __m128i comma = _mm_set1_epi8(',');
        return _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(a, comma), _mm_cmpeq_epi8(b, comma)),
                            _mm_add_epi8(_mm_cmpeq_epi8(c, comma), _mm_cmpeq_epi8(d, comma)));
    }
};

// std::popcount without the POPCNT instruction (the library may not count on
// it either) is a call into the compiler's runtime; this is a few operations.
std::uint32_t bitCount(std::uint32_t bits) noexcept {
    bits -= (bits >> 1) & 0x55555555u;
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0fu;
    return (bits * 0x01010101u) >> 24;
}

std::uint32_t bitsBelow(std::size_t place) noexcept {
    return place >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << place) - 1;
}

// A packed block holds 16 characters.
constexpr std::size_t blockCharacters = 16;

// 16 lanes set, then 16 clear: the 16 bytes from `16 - n` on have exactly
// their first n lanes set.
alignas(16) constexpr signed char laneTable[2 * blockCharacters] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

__m128i firstLanes(std::size_t n) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneTable + blockCharacters - n));
}

// A number of the range body, read as the list code reads numbers: leading
// white space (space, tab, line feed, vertical tab, form feed, carriage
// return) skipped, one sign, ASCII digits, clamped to 32 bits.
std::int32_t readNumber(const char16_t*& at, const char16_t* end) noexcept {
    while (at != end && (*at == u' ' || (*at >= u'\t' && *at <= u'\r'))) {
        ++at;
    }
    bool negative = false;
    if (at != end && (*at == u'-' || *at == u'+')) {
        negative = *at == u'-';
        ++at;
    }
    // Nine digits fit 32 bits, which the 32-bit targets add and multiply in
    // one instruction each; their loop tests one bound.
    std::uint32_t leading = 0;
    const char16_t* const nineEnd = end - at > 9 ? at + 9 : end;
    for (; at != nineEnd; ++at) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*at) - u'0';
        if (digit > 9) {
            break;
        }
        leading = leading * 10 + digit;
    }
    // Past 2^31 the number is clamped whatever follows: later digits are
    // only skipped, so the 32-bit magnitude never wraps.
    constexpr std::uint32_t magnitudeLimit = std::uint32_t{1} << 31;
    std::uint32_t magnitude = leading;
    for (; at != end; ++at) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*at) - u'0';
        if (digit > 9) {
            break;
        }
        magnitude = magnitude > magnitudeLimit / 10 ? magnitudeLimit : std::min(magnitude * 10 + digit, magnitudeLimit);
    }
    return negative ? static_cast<std::int32_t>(0u - magnitude)
                    : static_cast<std::int32_t>(std::min(magnitude, magnitudeLimit - 1));
}

// The "," before the first zero among the first `count` characters of
// `characters` (fewer than the count, a 32-bit number), in one pass;
// `characters` holds `count` rounded up to a whole step, and the characters
// past the count are read but play no part.
std::uint32_t commasBeforeZero(const char16_t* characters, std::size_t count) noexcept {
    constexpr std::size_t stepCharacters = bufferStepCharacters;
    std::size_t at = 0;
    __m128i sums = _mm_setzero_si128(); // two 32-bit sums, in lanes 0 and 2
    bool zeroAhead = false;
    while (!zeroAhead && count - at >= stepCharacters) {
        // One bound for the run's loop: the character it ends at.
        const std::size_t runEnd = at + std::min((count - at) / stepCharacters, mostStepsPerRun) * stepCharacters;
        __m128i tally = _mm_setzero_si128();
        for (; at != runEnd; at += stepCharacters) {
            const Step step(characters + at);
            if (step.holdsZero()) {
                zeroAhead = true;
                break;
            }
            tally = _mm_sub_epi8(tally, step.commaLanes());
        }
        sums = _mm_add_epi32(sums, _mm_sad_epu8(tally, _mm_setzero_si128()));
    }
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    std::uint32_t commas = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
    if (at == count) {
        return commas;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i comma = _mm_set1_epi8(',');
    if (count <= 2 * blockCharacters) {
        // A short text of at most 32 characters (no step ran): its zeros and
        // commas as bits of one word, the text ending at the first zero or
        // the count, whichever comes first.
        const auto* blocks = reinterpret_cast<const __m128i*>(characters + at);
        const __m128i low = _mm_packs_epi16(_mm_load_si128(blocks), _mm_load_si128(blocks + 1));
        const __m128i high = _mm_packs_epi16(_mm_load_si128(blocks + 2), _mm_load_si128(blocks + 3));
        const auto bitsOf = [&](__m128i byte) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, byte))) |
                   static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, byte))) << 16;
        };
        const std::uint32_t zeros = bitsOf(zero);
        std::size_t end = count - at;
        if (zeros != 0) {
            end = std::min<std::size_t>(end, static_cast<std::size_t>(std::countr_zero(zeros)));
        }
        return commas + bitCount(bitsOf(comma) & bitsBelow(end));
    }
    // More: in packed blocks of 16, each ended at the count (the buffer holds
    // the whole block) and at its first zero.
    __m128i tally = zero;
    for (; at < count; at += blockCharacters) {
        const auto* blocks = reinterpret_cast<const __m128i*>(characters + at);
        const __m128i block = _mm_packs_epi16(_mm_load_si128(blocks), _mm_load_si128(blocks + 1));
        const std::size_t inCount = std::min(count - at, blockCharacters);
        const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) &
                           ((std::uint32_t{1} << inCount) - 1);
        __m128i found = _mm_and_si128(_mm_cmpeq_epi8(block, comma), firstLanes(inCount));
        if (zeros != 0) {
            found = _mm_and_si128(found, firstLanes(static_cast<std::size_t>(std::countr_zero(zeros))));
            tally = _mm_sub_epi8(tally, found);
            break;
        }
        tally = _mm_sub_epi8(tally, found);
    }
    const __m128i tailSums = _mm_sad_epu8(tally, zero);
    commas += static_cast<std::uint32_t>(_mm_cvtsi128_si32(tailSums) + _mm_cvtsi128_si32(_mm_srli_si128(tailSums, 8)));
    return commas;
}

// Whether the host's first `count` characters begin with "range", none of
// whose letters is a zero, so that the text is in the range form.
bool isRangeForm(const char16_t* text, std::size_t count) noexcept {
    return count >= 5 && text[0] == u'r' && text[1] == u'a' && text[2] == u'n' && text[3] == u'g' && text[4] == u'e';
}

// The items of a range-form text, read from the host's first `count`
// characters with no pass over them: the numbers end at the first character
// that is no digit, and a zero is none, so they never read past the text's
// end; only the search for the "," must stop at the zero as well.
std::int32_t rangeItemCount(const char16_t* text, std::size_t count) noexcept {
    const char16_t* end = text + count;
    // The body begins after "range" and its one separator; a zero in the
    // separator's place ends the text with an empty body.
    const char16_t* at = count >= 6 && text[5] != u'\0' ? text + 6 : end;
    const std::int32_t first = readNumber(at, end);
    while (at != end && *at != u',' && *at != u'\0') {
        ++at;
    }
    const std::int32_t last = at == end || *at == u'\0' ? first : readNumber(++at, end);
    const std::int64_t difference = static_cast<std::int64_t>(last) - first;
    return static_cast<std::int32_t>(std::min((difference < 0 ? -difference : difference) + 1, largestCount));
}

// The number of items the host's first `count` characters describe, clamped
// to 32 bits; `text` holds `count` rounded up to a whole step.
std::int32_t itemCount(const char16_t* text, std::size_t count) noexcept {
    if (isRangeForm(text, count)) {
        return rangeItemCount(text, count);
    }
    const std::int64_t commas = commasBeforeZero(text, count);
    return static_cast<std::int32_t>(std::min<std::int64_t>(commas + 1, largestCount));
}

// The first item whose place i x step (step = 1/(items-1) in single
// precision) is at or above the position, or -1; `items` is at least 2.
std::int32_t itemForPosition(float position, std::int32_t items) noexcept {
    const double step = static_cast<float>(1.0 / static_cast<double>(items - 1));
    const double target = position;
    const auto reaches = [target, step](std::int32_t item) { return target <= static_cast<double>(item) * step; };
    const std::int32_t lastItem = items - 1;
    if (!reaches(lastItem)) {
        return -1;
    }
    if (target <= 0.0) {
        return 0;
    }
    // The estimate lands on the item or next to it. Up to 2^20 items the
    // product with the last index is within an item of the quotient by the
    // step (whose relative error is below 2^-24), and saves a division;
    // beyond, the product times 2 - step x lastItem, which undoes that
    // error to its square, saves it too.
    const double product = target * lastItem;
    const double estimate = items <= (1 << 20) ? product : product * (2.0 - step * lastItem);
    std::int32_t item = std::max(static_cast<std::int32_t>(std::min(estimate, static_cast<double>(lastItem))), 1);
    while (!reaches(item)) {
        ++item;
    }
    while (reaches(item - 1)) {
        --item;
    }
    return item;
}

// A list value's place.
float positionForItem(std::int32_t listValue, std::int32_t items) noexcept {
    return static_cast<float>(static_cast<double>(listValue) * (1.0 / static_cast<double>(items - 1)));
}

} // namespace

template <FloorBuffer buffer>
void TrueFloorOf<buffer>::pinChanged(std::int32_t pin) const {
    const std::int32_t count = callHost(record, code(GuiRequest::getWideText), listPin, 0, nullptr, 0.0f);
    const auto receive = [&](char16_t* characters) {
        callHost(record, code(GuiRequest::getWideText), listPin, count, characters, 0.0f);
        const std::int32_t items = itemCount(characters, static_cast<std::size_t>(count));
        std::int32_t listValue = 0;
        callHost(record, code(GuiRequest::getValue), listPin, 0, &listValue, 0.0f);
        float position = 0.0f;
        callHost(record, code(GuiRequest::getValue), positionPin, 0, &position, 0.0f);
        if (items < 2) {
            return;
        }
        if (pin == positionPin) {
            callHost(record, code(GuiRequest::setValue), listPin, itemForPosition(position, items), nullptr, 0.0f);
        } else if (pin == listPin) {
            callHost(record, code(GuiRequest::setValue), positionPin, 0, nullptr, positionForItem(listValue, items));
        }
    };
    // Without a buffer (a negative count) the change ends here, as the
    // library's does when it cannot have one.
    if constexpr (buffer == FloorBuffer::zeroed) {
        withChangeBuffer(count, receive);
    } else {
        withSentinelBuffer(count, receive);
    }
}

template class TrueFloorOf<FloorBuffer::zeroed>;
template class TrueFloorOf<FloorBuffer::sentinel>;

} // namespace zintrel::bench
