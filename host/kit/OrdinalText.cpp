/*
 * Writes a number as an English ordinal, picking the suffix from its last digits.
 */
#include "host/kit/OrdinalText.h"

namespace zintrel::host {

std::string ordinalText(std::int64_t k) {
    const std::int64_t lastTwo = k % 100;
    const std::int64_t last = k % 10;
    // The teens are tested first: 111 leaves 11 and gets "th", although its last digit is 1.
    const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                         : last == 1                      ? "st"
                         : last == 2                      ? "nd"
                         : last == 3                      ? "rd"
                                                          : "th";
    return std::to_string(k) + suffix;
}

} // namespace zintrel::host
