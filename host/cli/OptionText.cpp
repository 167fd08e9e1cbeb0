/*
 * Turns the text of a command-line option into a checked value, or into nothing when the text does
 * not fit. The general readers for 32-bit integers and doubles do the parsing, and narrower
 * readers call them and add their own range. Seeds and text count modes are matched without them.
 */
#include "host/cli/OptionText.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zintrel::host {

std::optional<std::int32_t> OptionText::int32From(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtoll sets errno only on failure, so a value left by an earlier call would refuse a good
    // number.
    errno = 0;
    // long long, not long: a 32-bit long clamps a larger number to its own
    // limits, which are exactly the ones to refuse beyond.
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // A text without digits, such as a lone space, leaves `end` at its start and is refused here
    // too.
    if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

std::optional<double> OptionText::numberFrom(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (*end != '\0') {
        return std::nullopt;
    }
    return number;
}

std::optional<std::int32_t> OptionText::moduleIndexFrom(const std::string& text) {
    const auto index = int32From(text);
    return index && *index >= 0 ? index : std::nullopt;
}

std::optional<double> OptionText::timeoutFrom(const std::string& text) {
    constexpr double day = 86400.0;
    const auto seconds = numberFrom(text);
    // A nan fails both comparisons, so it is refused along with 0 and inf.
    return seconds && *seconds > 0.0 && *seconds <= day ? seconds : std::nullopt;
}

std::optional<std::uint64_t> OptionText::seedFrom(const std::string& text) {
    // strtoull would accept a sign and wrap -1 round to a huge value, hence digits only. Nineteen
    // nines still fit in 64 bits, so no overflow check is needed.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return std::nullopt;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::optional<Sweep> OptionText::sweepFrom(const std::string& text) {
    constexpr double longestSweep = 100000.0;
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    // For 0:1:0.25 the colons are at 1 and 3, giving 0, 1 and 0.25. A third colon would fall into
    // the step, which numberFrom then refuses.
    const auto from = numberFrom(text.substr(0, first));
    const auto to = numberFrom(text.substr(first + 1, second - first - 1));
    const auto step = numberFrom(text.substr(second + 1));
    // Written as !(step > 0) so that a nan step is refused as well.
    if (!from || !to || !step || !std::isfinite(*from) || !std::isfinite(*to) || !(*step > 0.0) ||
        (*to - *from) / *step > longestSweep) {
        return std::nullopt;
    }
    return Sweep{*from, *to, *step};
}

std::optional<TextCountAnswer> OptionText::textCountFrom(const std::string& text) {
    const struct {
        const char* name;
        TextCountAnswer answer;
    } answers[] = {{"honest", TextCountAnswer::honest},
                   {"-1", TextCountAnswer::negative},
                   {"0", TextCountAnswer::zero},
                   {"huge", TextCountAnswer::huge},
                   {"unterminated", TextCountAnswer::unterminated}};
    for (const auto& answer : answers) {
        if (text == answer.name) {
            return answer.answer;
        }
    }
    return std::nullopt;
}

std::optional<int> OptionText::jobCountFrom(const std::string& text) {
    const std::optional<std::int32_t> count = int32From(text);
    if (!count || *count < 1 || *count > 256) {
        return std::nullopt;
    }
    return *count;
}

} // namespace zintrel::host
