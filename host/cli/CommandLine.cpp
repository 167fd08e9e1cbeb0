#include "host/cli/CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace zintrel::host {

namespace {

const std::set<std::string> commandWords = {"info", "play", "check"};
const std::set<std::string> flagOptions = {"--json", "--trace", "--in-process", "--report-back", "--sandboxed"};
const std::set<std::string> valueOptions = {"--list",    "--position", "--select", "--sweep",     "--junit-xml",
                                            "--only",    "--exclude",  "--seed",   "--timeout",   "--pin-count",
                                            "--sandbox-check", "--sandbox-result", "--sandbox-token", "--sandbox-output",
                                            "--sandbox-errors", "--text-count"};

} // namespace

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments, std::string& error) {
    CommandLine line;
    bool havePath = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (flagOptions.count(argument) != 0) {
            line.flags.insert(argument);
        } else if (valueOptions.count(argument) != 0) {
            if (at + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return std::nullopt;
            }
            line.values[argument] = arguments[++at];
        } else if (argument.size() > 2 && argument.starts_with("--")) {
            error = "unknown option " + argument;
            return std::nullopt;
        } else if (line.commandWord.empty() && commandWords.count(argument) != 0) {
            line.commandWord = argument;
        } else if (!havePath) {
            line.libraryPath = argument;
            havePath = true;
        } else {
            error = "unexpected argument " + argument;
            return std::nullopt;
        }
    }
    if (line.values.count("--sandbox-check") != 0) {
        line.commandWord = "check";
    }
    if (line.commandWord.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    return line;
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    const auto found = values.find(option);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::int32_t> CommandLine::int32From(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    // long long, not long: a 32-bit long clamps a larger number to its own
    // limits, which are exactly the ones to refuse beyond.
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

std::optional<double> CommandLine::numberFrom(const std::string& text) {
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

} // namespace zintrel::host
