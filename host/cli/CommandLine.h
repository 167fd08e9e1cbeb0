#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zintrel::host {

struct ParsedCommandLine;

// The emulator's command line, parsed by CLI11: one command word (`info`,
// `play`, `check`), the library path before or after it, and the command's
// options after it; `--help` for the program or a command prints what each
// option does.
class CommandLine {
public:
    // `arguments` are the program's, without its name. Help goes to `out`,
    // a refusal to `err`.
    static ParsedCommandLine parse(const std::vector<std::string>& arguments, std::FILE* out = stdout, std::FILE* err = stderr);

    const std::string& command() const noexcept { return commandWord; }
    // The library path; empty when none was given or an empty one was.
    const std::string& path() const noexcept { return libraryPath; }
    // Whether an option was given, flag or value, and the value given last.
    bool has(const std::string& option) const { return flags.count(option) != 0 || values.count(option) != 0; }
    std::optional<std::string> value(const std::string& option) const;

    // An option's text read whole, as a 32-bit decimal integer or as a
    // number; nothing for an empty text, one with anything after the number,
    // or an integer outside 32 bits.
    static std::optional<std::int32_t> int32From(const std::string& text);
    static std::optional<double> numberFrom(const std::string& text);

    // A `--module` text: a module index, a 32-bit integer of 0 or more.
    static std::optional<std::int32_t> moduleIndexFrom(const std::string& text);

    // The program's version, the project's as the build set it: "1.0".
    static const char* toolVersion() noexcept;

private:
    class Grammar;

    std::string commandWord;
    std::string libraryPath;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
};

// What parsing came to: the line to run, or the status to end with at once:
// 0 after help or the version was printed, 2 after a one-line refusal (an unknown option, a
// missing value, no command word, two paths).
struct ParsedCommandLine {
    std::optional<CommandLine> line;
    int exitStatus = 0;
};

} // namespace zintrel::host
