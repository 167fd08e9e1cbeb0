#pragma once

#include <cstdint>

// The module's three GUI pins, by index, as both sides declare and use them.
namespace amount {

inline constexpr std::int32_t amountPin = 0;    // a float from 0 to 1
inline constexpr std::int32_t percentPin = 1;   // a 32-bit integer from 0 to 100
inline constexpr std::int32_t saturatedPin = 2; // a byte: 1 at either end of the range, else 0
inline constexpr std::int32_t shownPin = 3;     // a text: the percent as "42 %"
inline constexpr std::int32_t guiPinCount = 4;

} // namespace amount
