#pragma once

#include "host/cli/PlayCommand.h"
#include "host/kit/TextCountAnswer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zintrel::host {

// The readers of option texts, each of which reads a text whole, integers in
// decimal (010 is ten, 0x10 no integer): the value, or nothing for a text the
// option cannot take.
class OptionText {
public:
    // A 32-bit integer; nothing for an empty text, one with anything after
    // the number, or an integer outside 32 bits.
    static std::optional<std::int32_t> int32From(const std::string& text);
    // A number, as strtod reads it (inf, nan and hexadecimal forms too).
    static std::optional<double> numberFrom(const std::string& text);
    // A module index: a 32-bit integer of 0 or more.
    static std::optional<std::int32_t> moduleIndexFrom(const std::string& text);
    // A time limit: a number of seconds above 0, a day at most.
    static std::optional<double> timeoutFrom(const std::string& text);
    // A number of jobs: 1 to 256.
    static std::optional<int> jobCountFrom(const std::string& text);
    // A seed: up to 19 decimal digits.
    static std::optional<std::uint64_t> seedFrom(const std::string& text);
    // FROM:TO:STEP, finite ends, a positive step, at most 100000 rows.
    static std::optional<Sweep> sweepFrom(const std::string& text);
    // honest, -1, 0, huge or unterminated.
    static std::optional<TextCountAnswer> textCountFrom(const std::string& text);
};

} // namespace zintrel::host
