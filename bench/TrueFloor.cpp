#include "bench/TrueFloor.h"

#include "abi/SEGUIRecord.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace zintrel::bench {

namespace {

constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
constexpr std::int64_t largestCount = std::numeric_limits<std::int32_t>::max();

std::int32_t code(GuiRequest request) { return static_cast<std::int32_t>(request); }

// A decimal number with an optional sign after leading spaces, clamped to 32
// bits; reading stops at the first other character.
std::int64_t readNumber(const char16_t*& at, const char16_t* end) {
    while (at != end && *at == u' ') {
        ++at;
    }
    bool negative = false;
    if (at != end && (*at == u'-' || *at == u'+')) {
        negative = *at == u'-';
        ++at;
    }
    // Ten digits and more leave 32 bits anyway; the rest are only skipped.
    std::uint64_t number = 0;
    int digits = 0;
    for (; at != end && *at >= u'0' && *at <= u'9'; ++at) {
        if (digits++ < 11) {
            number = number * 10 + static_cast<std::uint64_t>(*at - u'0');
        }
    }
    const auto magnitude = static_cast<std::int64_t>(number);
    return std::clamp<std::int64_t>(negative ? -magnitude : magnitude, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

std::int32_t itemForPosition(float position, std::int32_t items) {
    const float step = static_cast<float>(1.0 / static_cast<double>(items - 1));
    const auto place = [step](std::int64_t item) { return static_cast<double>(item) * static_cast<double>(step); };
    if (!(position <= place(items - 1))) {
        return -1;
    }
    if (position <= 0.0f) {
        return 0;
    }
    auto item = static_cast<std::int64_t>(static_cast<double>(position) / static_cast<double>(step));
    item = std::clamp<std::int64_t>(item, 0, items - 1);
    while (item > 0 && position <= place(item - 1)) {
        --item;
    }
    while (!(position <= place(item))) {
        ++item;
    }
    return static_cast<std::int32_t>(item);
}

} // namespace

TrueFloor::TextCensus TrueFloor::census(const char16_t* characters, std::size_t room) noexcept {
    // Two 16-byte compares a step: on the 32-bit targets, with four the
    // registers run out and the pass is slower.
    constexpr std::size_t step = 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i comma = _mm_set1_epi16(static_cast<short>(u','));
    std::int64_t commas = 0;
    std::size_t at = 0;
    while (room - at >= step) {
        // A step adds at most 2 to a lane of 16 bits.
        const std::size_t steps = std::min<std::size_t>((room - at) / step, 32000);
        __m128i lanes = _mm_setzero_si128();
        std::size_t done = 0;
        for (; done < steps; ++done, at += step) {
            const auto* block = reinterpret_cast<const __m128i*>(characters + at);
            const __m128i a = _mm_loadu_si128(block);
            const __m128i b = _mm_loadu_si128(block + 1);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero))) != 0) {
                break;
            }
            lanes = _mm_sub_epi16(lanes, _mm_add_epi16(_mm_cmpeq_epi16(a, comma), _mm_cmpeq_epi16(b, comma)));
        }
        alignas(16) std::uint16_t counts[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanes);
        for (const std::uint16_t count : counts) {
            commas += count;
        }
        if (done < steps) {
            break;
        }
    }
    // What is left, 8 characters a compare while 8 remain, then one at a
    // time, counted in 32 bits so that the count stays in a register.
    std::uint32_t lastCommas = 0;
    for (; room - at >= 8; at += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)) != 0) {
            break;
        }
        const int commaBytes = _mm_movemask_epi8(_mm_cmpeq_epi16(block, comma));
        lastCommas += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(commaBytes))) / 2;
    }
    for (; at < room && characters[at] != u'\0'; ++at) {
        lastCommas += characters[at] == u',';
    }
    return {at, commas + lastCommas};
}

std::int32_t TrueFloor::itemCount(const char16_t* text, const TextCensus& census) noexcept {
    constexpr std::u16string_view rangeWord = u"range";
    const std::u16string_view whole(text, census.length);
    if (whole.substr(0, rangeWord.size()) != rangeWord) {
        return static_cast<std::int32_t>(std::min(census.commas + 1, largestCount));
    }
    const char16_t* at = text + std::min(rangeWord.size() + 1, census.length);
    const char16_t* end = text + census.length;
    const std::int64_t first = readNumber(at, end);
    const char16_t* comma = std::find(at, end, u',');
    const std::int64_t last = comma == end ? first : readNumber(++comma, end);
    return static_cast<std::int32_t>(std::min(std::abs(last - first) + 1, largestCount));
}

void TrueFloor::pinChanged(std::int32_t pin) const {
    const std::int32_t count = callHost(record, code(GuiRequest::getWideText), listPin, 0, nullptr, 0.0f);
    const auto room = static_cast<std::size_t>(std::max(count, 0));
    const auto buffer = std::make_unique_for_overwrite<char16_t[]>(room);
    callHost(record, code(GuiRequest::getWideText), listPin, count, buffer.get(), 0.0f);
    const std::int32_t items = itemCount(buffer.get(), census(buffer.get(), room));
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
        const float moved = static_cast<float>(static_cast<double>(listValue) * (1.0 / static_cast<double>(items - 1)));
        callHost(record, code(GuiRequest::setValue), positionPin, 0, nullptr, moved);
    }
}

} // namespace zintrel::bench
