#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// What the list code's walks and counts share about a list specification's
// two forms and its numbers.
namespace zintrel::listform {

inline constexpr std::int64_t largestValue = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t smallestValue = std::numeric_limits<std::int32_t>::min();

// The most items a list counts or visits: every item's index, and the count
// itself, must fit a signed 32-bit integer.
inline constexpr std::int64_t largestCount = largestValue;

inline constexpr std::u16string_view rangeKeyword = u"range";
// The character after "range" is a separator that is never examined; the
// range body begins after it.
inline constexpr std::size_t rangeBodyPosition = rangeKeyword.size() + 1;

inline std::int32_t clampToInt32(std::int64_t number) noexcept {
    return static_cast<std::int32_t>(std::clamp(number, smallestValue, largestValue));
}

} // namespace zintrel::listform
