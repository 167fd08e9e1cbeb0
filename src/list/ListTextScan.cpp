#include "list/ListTextScan.h"

#include <emmintrin.h>

#include <algorithm>

namespace zintrel {

namespace {

// One step compares two blocks of 8 characters, 16 bytes each.
constexpr std::size_t blockCharacters = 8;
constexpr std::size_t stepCharacters = 2 * blockCharacters;
// Each 16-bit lane of a tally counts the commas at its place; a step adds at
// most 2 to a lane, so a run of this many steps cannot overflow one.
constexpr std::size_t mostStepsPerRun = 32767;

__m128i loadBlock(const char16_t* characters) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
}

// The sum of the eight 16-bit lanes.
std::uint32_t laneSum(__m128i tally) noexcept {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi16(tally, zero), _mm_unpackhi_epi16(tally, zero));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
}

} // namespace

// Whole steps run in vector registers: a comparison with "," gives -1 in each
// lane that holds one, and subtracting it counts it. When a step holds a zero
// (looked for only when the text ends at one), or fewer than a step's
// characters are left, the rest is taken one character at a time: at most a
// step's worth, so the block loads never reach past the room.
template <bool endsAtZero>
ListTextScan ListTextScan::scan(const char16_t* characters, std::size_t room) noexcept {
    const __m128i comma = _mm_set1_epi16(static_cast<short>(u','));
    const __m128i zero = _mm_setzero_si128();
    std::int64_t commas = 0;
    std::size_t position = 0;
    bool zeroAhead = false;
    while (!zeroAhead && room - position >= stepCharacters) {
        const std::size_t steps = std::min((room - position) / stepCharacters, mostStepsPerRun);
        __m128i tally = _mm_setzero_si128();
        for (std::size_t step = 0; step < steps; ++step) {
            const __m128i low = loadBlock(characters + position);
            const __m128i high = loadBlock(characters + position + blockCharacters);
            if constexpr (endsAtZero) {
                const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
                if (_mm_movemask_epi8(zeros) != 0) {
                    zeroAhead = true;
                    break;
                }
            }
            tally = _mm_sub_epi16(tally, _mm_cmpeq_epi16(low, comma));
            tally = _mm_sub_epi16(tally, _mm_cmpeq_epi16(high, comma));
            position += stepCharacters;
        }
        commas += laneSum(tally);
    }
    for (; position < room; ++position) {
        if (endsAtZero && characters[position] == u'\0') {
            return {position, commas};
        }
        commas += characters[position] == u',';
    }
    return {room, commas};
}

ListTextScan ListTextScan::upToZero(const char16_t* characters, std::size_t room) noexcept {
    return scan<true>(characters, room);
}

ListTextScan ListTextScan::whole(std::u16string_view text) noexcept { return scan<false>(text.data(), text.size()); }

} // namespace zintrel
