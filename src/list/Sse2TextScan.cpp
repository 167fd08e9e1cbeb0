#include "list/Sse2TextScan.h"

#if ZINTREL_LIST_SCAN_SSE2

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zintrel {

namespace {

// One 16-byte load holds 8 characters; two of them pack into one register of
// 16 bytes, and a step tests four such registers, 64 characters.
constexpr std::size_t blockCharacters = 8;
constexpr std::size_t packedCharacters = 2 * blockCharacters;
constexpr std::size_t stepCharacters = 4 * packedCharacters;
// Each byte lane of a tally counts the commas at its place; a step adds at
// most 4 to a lane, so a run of this many steps cannot overflow one.
constexpr std::size_t mostStepsPerRun = 255 / 4;

// 16 lanes set, then 16 clear: the 16 bytes from `16 - n` on have exactly
// their first n lanes set.
alignas(16) constexpr signed char laneTable[2 * packedCharacters] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

__m128i firstLanes(std::size_t n) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneTable + packedCharacters - n));
}

__m128i loadBlock(const char16_t* characters) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
}

// Two blocks of characters as 16 bytes. The signed saturating pack keeps
// every character below 0x80 as it is, the zero and "," among them, and turns
// every other one into 0x7F or a byte of 0x80 to 0xFF, none of which is either.
// (The unsigned pack would turn U+8000 to U+FFFF into zeros.)
__m128i packed(const char16_t* first, const char16_t* second) noexcept {
    return _mm_packs_epi16(loadBlock(first), loadBlock(second));
}

__m128i packed(const char16_t* characters) noexcept { return packed(characters, characters + blockCharacters); }

// The sum of the sixteen byte lanes.
std::uint32_t laneSum(__m128i tally) noexcept {
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

unsigned firstLane(int mask) noexcept { return static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(mask))); }

// Whole steps of 64 characters from the first, while a whole step lies within
// `room` and, when the text ends at a zero, holds none: adds their commas to
// `commas` and answers the character the steps stopped at.
template <bool endsAtZero>
[[gnu::always_inline]] inline std::size_t countWholeSteps(const char16_t* characters, std::size_t room,
                                                          std::int64_t& commas) noexcept {
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_setzero_si128();
    std::size_t position = 0;
    bool zeroAhead = false;
    while (!zeroAhead && room - position >= stepCharacters) {
        const std::size_t steps = std::min((room - position) / stepCharacters, mostStepsPerRun);
        __m128i tally = zero;
        for (std::size_t step = 0; step < steps; ++step) {
            const char16_t* at = characters + position;
            const __m128i a = packed(at);
            const __m128i b = packed(at + packedCharacters);
            const __m128i c = packed(at + 2 * packedCharacters);
            const __m128i d = packed(at + 3 * packedCharacters);
            if constexpr (endsAtZero) {
                const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) {
                    zeroAhead = true;
                    break;
                }
            }
            const __m128i found = _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(a, comma), _mm_cmpeq_epi8(b, comma)),
                                               _mm_add_epi8(_mm_cmpeq_epi8(c, comma), _mm_cmpeq_epi8(d, comma)));
            tally = _mm_sub_epi8(tally, found);
            position += stepCharacters;
        }
        commas += laneSum(tally);
    }
    return position;
}

// Whole steps run in vector registers on characters packed to bytes: a
// comparison with "," gives -1 in each lane that holds one, and subtracting
// it counts it. The zero is looked for only when the text ends at one, in all
// four registers of a step at once. What is left after the steps goes in
// packed blocks of 16, and the last few characters in one more block that
// ends at the room's end and overlaps characters already counted, whose lanes
// are masked off; only a room of fewer than 8 characters is walked one by
// one. No load reaches past the room.
template <bool endsAtZero>
ListTextScan scan(const char16_t* characters, std::size_t room) noexcept {
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_setzero_si128();
    std::int64_t commas = 0;
    std::size_t position = countWholeSteps<endsAtZero>(characters, room, commas);

    // Fewer than a step's characters left, or a zero within the next step:
    // at most four blocks, so a lane of this tally counts at most 4.
    __m128i tally = zero;
    for (; room - position >= packedCharacters; position += packedCharacters) {
        const __m128i block = packed(characters + position);
        __m128i found = _mm_cmpeq_epi8(block, comma);
        if constexpr (endsAtZero) {
            const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block, zero));
            if (zeros != 0) {
                const unsigned lane = firstLane(zeros);
                found = _mm_and_si128(found, firstLanes(lane));
                return {position + lane, commas + laneSum(_mm_sub_epi8(tally, found))};
            }
        }
        tally = _mm_sub_epi8(tally, found);
    }
    if (position == room) {
        return {room, commas + laneSum(tally)};
    }

    if (room >= packedCharacters) {
        // The last 16 characters; the first `counted` of them were counted above.
        const std::size_t from = room - packedCharacters;
        const __m128i counted = firstLanes(position - from);
        const __m128i block = packed(characters + from);
        __m128i found = _mm_andnot_si128(counted, _mm_cmpeq_epi8(block, comma));
        std::size_t end = room;
        if constexpr (endsAtZero) {
            // The counted characters hold no zero (their blocks were tested),
            // so the first zero lane is the text's end without a mask.
            const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block, zero));
            if (zeros != 0) {
                const unsigned lane = firstLane(zeros);
                found = _mm_and_si128(found, firstLanes(lane));
                end = from + lane;
            }
        }
        return {end, commas + laneSum(_mm_sub_epi8(tally, found))};
    }

    if (room >= blockCharacters) {
        // 8 to 15 characters: the first 8 and the last 8, which overlap in
        // 16 - room characters; the upper lanes that repeat a lower one are
        // masked off. Lane i stands for character i below 8 and for
        // character room - 16 + i from 8 on, so lane order is text order.
        const __m128i block = packed(characters, characters + room - blockCharacters);
        const __m128i repeated = _mm_andnot_si128(firstLanes(blockCharacters), firstLanes(3 * blockCharacters - room));
        __m128i found = _mm_andnot_si128(repeated, _mm_cmpeq_epi8(block, comma));
        std::size_t end = room;
        if constexpr (endsAtZero) {
            // A repeated lane's character has its first lane below it, so the
            // first zero lane is the text's end without a mask.
            const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block, zero));
            if (zeros != 0) {
                const unsigned lane = firstLane(zeros);
                found = _mm_and_si128(found, firstLanes(lane));
                end = lane < blockCharacters ? lane : room - packedCharacters + lane;
            }
        }
        return {end, laneSum(_mm_sub_epi8(zero, found))};
    }

    // Fewer than 8 characters: one at a time, counted in 32 bits, the
    // targets' own word.
    std::uint32_t fewCommas = 0;
    for (; position < room; ++position) {
        if (endsAtZero && characters[position] == u'\0') {
            break;
        }
        fewCommas += characters[position] == u',';
    }
    return {position, fewCommas};
}

} // namespace

ListTextScan Sse2TextScan::upToZero(const char16_t* characters, std::size_t room) noexcept {
    return scan<true>(characters, room);
}

ListTextScan Sse2TextScan::whole(const char16_t* characters, std::size_t room) noexcept {
    return scan<false>(characters, room);
}

} // namespace zintrel

#endif
