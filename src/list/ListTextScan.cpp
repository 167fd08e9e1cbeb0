#include "list/ListTextScan.h"

#include <emmintrin.h>

#include <algorithm>

namespace zintrel {

namespace {

constexpr std::size_t blockCharacters = 8;
// A step compares four blocks of 8 characters when only commas are counted,
// and two when the zero is looked for as well: with the zero's compares, four
// blocks need more vector registers than the 32-bit targets have.
template <bool endsAtZero>
constexpr std::size_t blocksPerStep = endsAtZero ? 2 : 4;
// Each 16-bit lane of a tally counts the commas at its place; a step adds at
// most 4 to a lane, so a run of this many steps cannot overflow one.
constexpr std::size_t mostStepsPerRun = 65535 / 4;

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
// lane that holds one, and subtracting it counts it. The zero is looked for
// only when the text ends at one. No load starts where fewer than its 8
// characters remain, so none reaches past the room.
template <bool endsAtZero>
ListTextScan ListTextScan::scan(const char16_t* characters, std::size_t room) noexcept {
    const __m128i comma = _mm_set1_epi16(static_cast<short>(u','));
    const __m128i zero = _mm_setzero_si128();
    std::int64_t commas = 0;
    constexpr std::size_t stepCharacters = blocksPerStep<endsAtZero> * blockCharacters;
    std::size_t position = 0;
    bool zeroAhead = false;
    while (!zeroAhead && room - position >= stepCharacters) {
        const std::size_t steps = std::min((room - position) / stepCharacters, mostStepsPerRun);
        __m128i tally = _mm_setzero_si128();
        for (std::size_t step = 0; step < steps; ++step) {
            const __m128i a = loadBlock(characters + position);
            const __m128i b = loadBlock(characters + position + blockCharacters);
            if constexpr (endsAtZero) {
                const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
                if (_mm_movemask_epi8(zeros) != 0) {
                    zeroAhead = true;
                    break;
                }
            }
            __m128i found = _mm_add_epi16(_mm_cmpeq_epi16(a, comma), _mm_cmpeq_epi16(b, comma));
            if constexpr (!endsAtZero) {
                const __m128i c = loadBlock(characters + position + 2 * blockCharacters);
                const __m128i d = loadBlock(characters + position + 3 * blockCharacters);
                found = _mm_add_epi16(found, _mm_add_epi16(_mm_cmpeq_epi16(c, comma), _mm_cmpeq_epi16(d, comma)));
            }
            tally = _mm_sub_epi16(tally, found);
            position += stepCharacters;
        }
        commas += laneSum(tally);
    }
    // Fewer than a step's characters left, or a zero within the step: blocks
    // of 8 while 8 remain and hold no zero, then single characters.
    __m128i tally = _mm_setzero_si128();
    for (; room - position >= blockCharacters; position += blockCharacters) {
        const __m128i block = loadBlock(characters + position);
        if (endsAtZero && _mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)) != 0) {
            break;
        }
        tally = _mm_sub_epi16(tally, _mm_cmpeq_epi16(block, comma));
    }
    commas += laneSum(tally);
    // Counted in 32 bits, which the compiler keeps in a register: a 64-bit
    // count here lives in memory on the 32-bit targets, at a stall a character.
    std::uint32_t lastCommas = 0;
    for (; position < room; ++position) {
        if (endsAtZero && characters[position] == u'\0') {
            break;
        }
        lastCommas += characters[position] == u',';
    }
    return {position, commas + lastCommas};
}

ListTextScan ListTextScan::upToZero(const char16_t* characters, std::size_t room) noexcept {
    return scan<true>(characters, room);
}

ListTextScan ListTextScan::whole(std::u16string_view text) noexcept { return scan<false>(text.data(), text.size()); }

} // namespace zintrel
