#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zintrel::host {

// The emulator's command line: one command word (`info`, `play`, `check`),
// the library path before or after it, and options. Options that take a value
// take the next argument.
class CommandLine {
public:
    // Answers nothing and sets `error` for an unknown option, a missing value,
    // or no command word.
    static std::optional<CommandLine> parse(const std::vector<std::string>& arguments, std::string& error);

    const std::string& command() const noexcept { return commandWord; }
    // The library path; empty when none was given or an empty one was.
    const std::string& path() const noexcept { return libraryPath; }
    bool has(const std::string& option) const { return flags.count(option) != 0 || values.count(option) != 0; }
    std::optional<std::string> value(const std::string& option) const;

    // An option's text read whole, as a 32-bit integer or as a number; nothing
    // for an empty text, one with anything after the number, or an integer
    // outside 32 bits.
    static std::optional<std::int32_t> int32From(const std::string& text);
    static std::optional<double> numberFrom(const std::string& text);

private:
    std::string commandWord;
    std::string libraryPath;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
};

} // namespace zintrel::host
