#include "host/cli/CommandLine.h"

#include "host/cli/CheckCommand.h"
#include "host/cli/ProtectedCommand.h"

#include "host/WrappedText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>

namespace zintrel::host {

namespace {

// Help fits the width of the check report; CLI11 starts an option's
// description at this column.
constexpr std::size_t helpWidth = 100;
constexpr std::size_t helpDescriptionColumn = 30;

// "seconds the library may take before it is stopped (default 30)"
std::string timeoutHelp(const char* scope, double defaultSeconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", defaultSeconds);
    return std::string("seconds the library may take") + scope + " before it is stopped (default " + seconds + ")";
}

// Help in the width: an option's or a command's description wraps below
// the column it starts in, any other paragraph from the line's start.
std::string wrappedHelp(const std::string& help) {
    std::string out;
    std::size_t begin = 0;
    while (begin < help.size()) {
        std::size_t end = help.find('\n', begin);
        end = end == std::string::npos ? help.size() : end;
        const std::string line = help.substr(begin, end - begin);
        out += wrappedText(line, helpWidth, line.starts_with("  ") ? helpDescriptionColumn : 0);
        out += end < help.size() ? "\n" : "";
        begin = end + 1;
    }
    return out;
}

} // namespace

// The program's options and commands, bound to the line they fill. Values are
// kept as typed and read by the command that uses them (CLI11's own number
// reading would take 010 as octal and 0x10 as hexadecimal).
class CommandLine::Grammar {
public:
    explicit Grammar(CommandLine& line) : line(line) {
        program.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        program.set_help_flag("-h,--help", "print this help and exit");
        // One command a run; a second command word is an argument too many.
        program.require_subcommand(0, 1);
        // Options begin with --, on Windows too: /path/to/module.dll is a path
        // (as wine gives them) and not an option /path.
        program.allow_windows_style_options(false);
        program.footer("The library path may come before or after the command word. "
                       "zintrel-host COMMAND --help explains the command's options.");
        pathBefore = program.add_option("PATH", before, "the module library to load (a .so or .dll file)")->type_name("");
        program.set_version_flag("--version", std::string("zintrel-host ") + toolVersion(),
                                 "print the program's version and exit");

        CLI::App& info = command("info", "print the module's description, the pins a processing-side instance "
                                         "declares and the requests opening it sends");
        flag(info, "--json", "print the same as one JSON document");
        value(info, "--pin-count", "N", "the host's answer to the pin count request (by default, one per "
                                          "declared pin that takes a processing slot)");
        flag(info, "--trace", "print every host call and request, one decoded line each (to standard error with --json)");
        value(info, "--module", "N", "describe module N of the library (0, the first, by default)");
        protection(info);

        CLI::App& play = command("play", "create a GUI-side instance, change a pin, report it with opcode 7 and print "
                                         "what the module wrote; a sweep of the position unless told otherwise");
        value(play, "--module", "N", "play module N of the library (0, the first, by default)");
        value(play, "--pin", "N", "change GUI pin N, of any datatype, to the --value given");
        value(play, "--value", "V",
              "the value --pin writes: a number for a float pin (datatype 6), a 32-bit integer for any other");
        value(play, "--list", "TEXT", "the list text every non-float pin shows (four items by default)");
        value(play, "--list-file", "FILE", "read the list text from FILE (UTF-8), for a text too long for a command line");
        value(play, "--position", "P", "move the Animation Position (a float GUI pin 0) to P");
        value(play, "--select", "I", "pick item I of the list (a non-float GUI pin 1)");
        value(play, "--sweep", "FROM:TO:STEP",
              "move the position from FROM to TO by STEP and print a table (0:1:0.125 by default); "
              "one of --pin, --position, --select and --sweep");
        value(play, "--text-count", "MODE",
              "how the host answers request 17: honest (the default), -1, 0, huge or unterminated");
        flag(play, "--report-back", "report each pin the module writes back to it at once");
        flag(play, "--trace", "print every host call and request, one decoded line each");
        protection(play);

        CLI::App& check = command("check", "validate a module library of this format: every rule each library must "
                                           "keep, for every module it has, each check in a process of its own");
        flag(check, "--list-checks", "print each check's name and what it proves, one a line, and exit (no library needed)");
        value(check, "--module", "N", "run the per-module checks for module N only (the library-wide ones run too)");
        flag(check, "--json", "print one JSON document instead of the lines");
        value(check, "--junit-xml", "FILE", "also write the results as a JUnit XML file");
        value(check, "--only", "PATTERNS",
              "run only the checks whose names match: * is any run of characters, ? any one, "
              "and several patterns separated by : match when any one does (gui.*:records.gui)");
        value(check, "--exclude", "PATTERNS", "leave out the checks whose names match, patterns as for --only");
        value(check, "--seed", "N", "the seed every random choice comes from (drawn afresh by default)");
        flag(check, "--in-process", "run the checks in this process, for a debugger");
        value(check, "--timeout", "SECONDS", timeoutHelp(" in each check", CheckCommand::defaultTimeoutSeconds));
        check.footer("On a terminal a progress line names the check that runs, and the outcomes are coloured "
                     "(not when NO_COLOR is set). The library path may also come before the command word: "
                     "zintrel-host PATH check ...");
    }

    // Parses `arguments` into the line; throws CLI::ParseError.
    void parse(const std::vector<std::string>& arguments) {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        program.parse(reversed);
        const auto chosen = program.get_subcommands();
        if (!chosen.empty()) {
            line.commandWord = chosen.front()->get_name();
        } else {
            throw CLI::ParseError("no command given (info, play or check)", CLI::ExitCodes::RequiredError);
        }
        const bool givenAfter = std::any_of(pathsAfter.begin(), pathsAfter.end(),
                                            [](const CLI::Option* path) { return path->count() != 0; });
        if (pathBefore->count() != 0 && givenAfter) {
            throw CLI::ParseError("unexpected argument " + after + " (the path was given before the command)",
                                  CLI::ExitCodes::ExtrasError);
        }
        line.libraryPath = givenAfter ? after : before;
    }

    // The help the user asked for: the program's, or that of the command
    // named before --help.
    std::string help() const { return program.help(); }

    // The command the refusal is about, for its line: "check: ".
    std::string commandPrefix() const {
        const auto chosen = program.get_subcommands();
        return chosen.empty() ? "" : chosen.front()->get_name() + ": ";
    }

private:
    CLI::App& command(const std::string& name, const std::string& description) {
        CLI::App& app = *program.add_subcommand(name, description);
        app.set_help_flag("-h,--help", "print this help and exit");
        pathsAfter.push_back(
            app.add_option("PATH", after, "the module library to load, if not given before " + name)->type_name(""));
        app.footer("The library path may also come before the command word: zintrel-host PATH " + name + " ...");
        return app;
    }

    void flag(CLI::App& app, const std::string& name, const std::string& help, const std::string& group = "Options") {
        app.add_flag_callback(name, [this, name] { line.flags.insert(name); }, help)->group(group);
    }

    void value(CLI::App& app, const std::string& name, const std::string& placeholder, const std::string& help,
               const std::string& group = "Options") {
        app.add_option_function<std::string>(name, [this, name](const std::string& text) { line.values[name] = text; },
                                             help)
            ->type_name(placeholder)
            ->group(group);
    }

    // info and play run the library in a child of their own.
    void protection(CLI::App& app) {
        value(app, "--timeout", "SECONDS", timeoutHelp("", ProtectedCommand::defaultTimeoutSeconds));
        flag(app, "--in-process", "run the command in this process, for a debugger");
    }

    CommandLine& line;
    CLI::App program{"Loads a module library by path as the host does and drives it: info shows what it declares, "
                     "play plays a GUI-side instance, check validates it.",
                     "zintrel-host"};
    std::string before;
    std::string after;
    CLI::Option* pathBefore = nullptr;
    std::vector<CLI::Option*> pathsAfter;
};

ParsedCommandLine CommandLine::parse(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    CommandLine line;
    Grammar grammar(line);
    try {
        grammar.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        // Descriptions wrap below the column CLI11 starts them in.
        std::fprintf(out, "%s", wrappedHelp(grammar.help()).c_str());
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(out, "%s\n", version.what());
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        std::fprintf(err, "zintrel-host: %s%s\n", grammar.commandPrefix().c_str(), error.what());
        return {std::nullopt, 2};
    }
    return {std::move(line), 0};
}

std::optional<std::int32_t> CommandLine::moduleIndexFrom(const std::string& text) {
    const auto index = int32From(text);
    return index && *index >= 0 ? index : std::nullopt;
}

const char* CommandLine::toolVersion() noexcept { return ZINTREL_HOST_VERSION; }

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
