#include "host/cli/CommandLine.h"

#include "host/cli/CheckCommand.h"
#include "host/cli/OptionText.h"
#include "host/cli/ProtectedCommand.h"

#include "host/WrappedText.h"
#include "host/validator/NamePattern.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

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

// A value an option cannot take, or options that do not go together: one
// line in the words of the rule it breaks, and exit status 2.
class Refusal : public CLI::ParseError {
public:
    explicit Refusal(const std::string& problem)
        : CLI::ParseError("Refusal", problem, CLI::ExitCodes::ValidationError) {}
};

// The play options that do not go together.
void refuseClashes(const PlayOptions& options) {
    const int forms = static_cast<int>(options.pin.has_value()) + static_cast<int>(options.position.has_value()) +
                      static_cast<int>(options.selection.has_value()) + static_cast<int>(options.sweep.has_value());
    if (forms > 1) {
        throw Refusal("give one of --pin, --position, --select and --sweep");
    }
    if (options.pin.has_value() != options.value.has_value()) {
        throw Refusal("--pin and --value go together");
    }
    if (options.list && options.listFile) {
        throw Refusal("give one of --list and --list-file");
    }
    if (options.svg && (options.pin || options.position || options.selection)) {
        throw Refusal("--svg draws a sweep: give it with --sweep or alone");
    }
}

} // namespace

// The program's options and commands, bound to the fields of the line's
// options. Each value is read by our own readers as it is parsed (CLI11's
// would take 010 as octal and 0x10 as hexadecimal), and a text a reader
// cannot read is refused with the option's rule.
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
        pathBefore =
            program.add_option("PATH", before, "the module library to load (a .so or .dll file)")->type_name("");
        program.set_version_flag("--version", std::string("zintrel-host ") + toolVersion(),
                                 "print the program's version and exit");
        infoCommand(line.infoOptions);
        playCommand(line.playOptions);
        checkCommand(line.checkOptions);
        fuzzCommand(line.fuzzOptions);
        replayCommand(line.replayOptions);
    }

    // Parses `arguments` into the line; throws CLI::ParseError.
    void parse(const std::vector<std::string>& arguments) {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        program.parse(reversed);
        const auto chosen = program.get_subcommands();
        if (!chosen.empty()) {
            line.commandWord = chosen.front()->get_name();
        } else {
            throw CLI::ParseError("no command given (info, play, check, fuzz or replay)",
                                  CLI::ExitCodes::RequiredError);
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

    // Whether --help was given, for the program or the command: a value the
    // command cannot take does not keep its help from being shown.
    bool helpAsked() const {
        const auto chosen = program.get_subcommands();
        return program.get_help_ptr()->count() != 0 ||
               std::any_of(chosen.begin(), chosen.end(),
                           [](const CLI::App* command) { return command->get_help_ptr()->count() != 0; });
    }

    // The command the refusal is about, for its line: "check: ".
    std::string commandPrefix() const {
        const auto chosen = program.get_subcommands();
        return chosen.empty() ? "" : chosen.front()->get_name() + ": ";
    }

private:
    void infoCommand(InfoOptions& infoOptions) {
        CLI::App& info = command("info", "print the module's description, the pins a processing-side instance "
                                         "declares and the requests opening it sends");
        flag(info, "--json", "print the same as one JSON document", infoOptions.json);
        value(info, "--pin-count", "N",
              "the host's answer to the pin count request (by default, one per "
              "declared pin that takes a processing slot)",
              infoOptions.pinCount, OptionText::int32From, "--pin-count needs a 32-bit integer");
        flag(info, "--trace",
             "print every host call and request, one decoded line each (to standard error with --json)",
             infoOptions.trace);
        module(info, "describe module N of the library (0, the first, by default)", infoOptions.common);
        protection(info, infoOptions.common);
    }

    void playCommand(PlayOptions& playOptions) {
        CLI::App& play = command("play", "create a GUI-side instance, change one of its GUI pins, report it with "
                                         "opcode 7 and print every value and text the module wrote; a sweep of GUI "
                                         "pin 0 unless told otherwise");
        module(play, "play module N of the library (0, the first, by default)", playOptions.common);
        value(play, "--pin", "N", "change GUI pin N, of any datatype, to the --value given", playOptions.pin,
              OptionText::int32From, "--pin needs a 32-bit integer");
        text(play, "--value", "V",
             "the value --pin writes: a number for a float pin (datatype 6), a 32-bit integer for any other",
             playOptions.value);
        text(play, "--list", "TEXT", "the text every GUI pin that holds no float starts with (four items by default)",
             playOptions.list);
        text(play, "--list-file", "FILE",
             "read the list text from FILE (UTF-8), for a text too long for a command line", playOptions.listFile);
        value(play, "--position", "P", "set GUI pin 0, a float pin, to P", playOptions.position, OptionText::numberFrom,
              "--position needs a number");
        value(play, "--select", "I", "set GUI pin 1, an integer pin whose text is a list, to item I",
              playOptions.selection, OptionText::int32From, "--select needs a 32-bit integer");
        value(play, "--sweep", "FROM:TO:STEP",
              "set GUI pin 0 from FROM to TO by STEP and print a table of what GUI pin 1 then holds "
              "(0:1:0.125 by default); one of --pin, --position, --select and --sweep",
              playOptions.sweep, OptionText::sweepFrom,
              "--sweep needs FROM:TO:STEP with a positive step and at most 100000 rows");
        text(play, "--svg", "FILE", "with a sweep, also draw the position-to-item staircase as an SVG image in FILE",
             playOptions.svg);
        value(play, "--text-count", "MODE",
              "how the host answers request 17: honest (the default), -1, 0, huge or unterminated",
              playOptions.textCount, OptionText::textCountFrom,
              "--text-count needs honest, -1, 0, huge or unterminated");
        flag(play, "--report-back", "report each pin the module writes back to it at once", playOptions.reportBack);
        flag(play, "--trace", "print every host call and request, one decoded line each", playOptions.trace);
        protection(play, playOptions.common);
        // Once every value is read: the forms that do not go together.
        play.final_callback([&playOptions] { refuseClashes(playOptions); });
    }

    void checkCommand(CheckOptions& checkOptions) {
        CLI::App& check = command("check", "validate a module library of this format: every rule each library must "
                                           "keep, for every module it has, each check in a process of its own");
        flag(check, "--list-checks",
             "print each check's name and what it proves, one a line, and exit (no library needed)",
             checkOptions.listChecks);
        module(check, "run the per-module checks for module N only (the library-wide ones run too)",
               checkOptions.common);
        flag(check, "--json", "print one JSON document instead of the lines", checkOptions.json);
        text(check, "--junit-xml", "FILE", "also write the results as a JUnit XML file", checkOptions.junitXml);
        patterns(check, "--only",
                 "run only the checks whose names match: * is any run of characters, ? any one, "
                 "and several patterns separated by : match when any one does (gui.*:records.gui)",
                 checkOptions.only);
        patterns(check, "--exclude", "leave out the checks whose names match, patterns as for --only",
                 checkOptions.exclude);
        value(check, "--seed", "N", "the seed every random choice comes from (drawn afresh by default)",
              line.checkOptions.seed, OptionText::seedFrom, "--seed needs a whole number");
        flag(check, "--in-process", "run the checks in this process, for a debugger", checkOptions.common.inProcess);
        timeout(check, " in each check", CheckCommand::defaultTimeoutSeconds, checkOptions.common);
        check.footer("On a terminal a progress line names the check that runs, and the outcomes are coloured "
                     "(not when NO_COLOR is set). The library path may also come before the command word: "
                     "zintrel-host PATH check ...");
    }

    void fuzzCommand(FuzzOptions& fuzzOptions) {
        CLI::App& fuzz = command("fuzz", "play random legal host sequences on a module, each batch in a process of its "
                                         "own, until the time is up or a failure is found; shrink it and write a "
                                         "reproducer");
        value(fuzz, "--seconds", "N", "how long to search, in seconds (60 by default)", fuzzOptions.seconds,
              OptionText::timeoutFrom, "--seconds needs a number of seconds above 0");
        value(fuzz, "--seed", "S", "the seed every sequence comes from (drawn afresh and printed by default)",
              fuzzOptions.seed, OptionText::seedFrom, "--seed needs a whole number");
        module(fuzz, "fuzz module N of the library (0, the first, by default)", fuzzOptions.common);
        value(fuzz, "--jobs", "N", "children at once (the number of CPUs by default)", fuzzOptions.jobs,
              OptionText::jobCountFrom, "--jobs needs a whole number from 1 to 256");
        flag(fuzz, "--json", "print one JSON document instead of the lines", fuzzOptions.json);
        value(
            fuzz, "--out", "DIR", "the folder the reproducer is written to (the working folder by default)",
            fuzzOptions.out, [](const std::string& given) { return std::optional<std::string>(given); },
            "--out needs a folder");
        timeout(fuzz, " in each step", FuzzCommand::defaultTimeoutSeconds, fuzzOptions.common);
    }

    void replayCommand(ReplayOptions& replayOptions) {
        CLI::App& replay = command("replay", "play a reproducer that fuzz wrote, exactly, and tell whether its "
                                             "failure comes again (exit 1) or not (exit 0)");
        flag(replay, "--trace", "print every host call and request, one decoded line each", replayOptions.trace);
        flag(replay, "--in-process", "play in this process, for a debugger", replayOptions.common.inProcess);
        text(replay, "--library", "PATH",
             "play on this module library, not the one the reproducer names (a reproducer kept as a test of a "
             "library built anew)",
             replayOptions.library);
        timeout(replay, "", ReplayCommand::defaultTimeoutSeconds, replayOptions.common);
    }

    CLI::App& command(const std::string& name, const std::string& description) {
        CLI::App& app = *program.add_subcommand(name, description);
        app.set_help_flag("-h,--help", "print this help and exit");
        pathsAfter.push_back(
            app.add_option("PATH", after, "the module library to load, if not given before " + name)->type_name(""));
        app.footer("The library path may also come before the command word: zintrel-host PATH " + name + " ...");
        return app;
    }

    static void flag(CLI::App& app, const std::string& name, const std::string& help, bool& field) {
        app.add_flag_callback(
               name, [&field] { field = true; }, help)
            ->group("Options");
    }

    // An option kept as typed.
    static void text(CLI::App& app, const std::string& name, const std::string& placeholder, const std::string& help,
                     std::optional<std::string>& field) {
        app.add_option_function<std::string>(
               name, [&field](const std::string& given) { field = given; }, help)
            ->type_name(placeholder)
            ->group("Options");
    }

    // Patterns over check names: every text is one.
    static void patterns(CLI::App& app, const std::string& name, const std::string& help,
                         std::optional<NamePattern>& field) {
        app.add_option_function<std::string>(
               name, [&field](const std::string& given) { field.emplace(given); }, help)
            ->type_name("PATTERNS")
            ->group("Options");
    }

    // An option whose value `read` makes of its text; a text it cannot read
    // is refused with `problem`.
    template <typename Field, typename Read>
    static void value(CLI::App& app, const std::string& name, const std::string& placeholder, const std::string& help,
                      Field& field, Read read, const std::string& problem, const std::string& group = "Options") {
        app.add_option_function<std::string>(
               name,
               [&field, read, problem](const std::string& given) {
                   auto readValue = read(given);
                   if (!readValue) {
                       throw Refusal(problem);
                   }
                   field = std::move(*readValue);
               },
               help)
            ->type_name(placeholder)
            ->group(group);
    }

    static void module(CLI::App& app, const std::string& help, CommonOptions& common) {
        value(app, "--module", "N", help, common.module, OptionText::moduleIndexFrom,
              "--module needs a module index, 0 or more");
    }

    // The command's time limit: its default, told by the help too, until
    // --timeout is given.
    static void timeout(CLI::App& app, const char* scope, double defaultSeconds, CommonOptions& common) {
        common.timeoutSeconds = defaultSeconds;
        value(app, "--timeout", "SECONDS", timeoutHelp(scope, defaultSeconds), common.timeoutSeconds,
              OptionText::timeoutFrom, "--timeout needs a number of seconds above 0");
    }

    // info and play run the library in a child of their own.
    void protection(CLI::App& app, CommonOptions& common) {
        timeout(app, "", ProtectedCommand::defaultTimeoutSeconds, common);
        flag(app, "--in-process", "run the command in this process, for a debugger", common.inProcess);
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
    } catch (const Refusal& refusal) {
        if (grammar.helpAsked()) {
            std::fprintf(out, "%s", wrappedHelp(grammar.help()).c_str());
            return {std::nullopt, 0};
        }
        std::fprintf(err, "zintrel-host: %s%s\n", grammar.commandPrefix().c_str(), refusal.what());
        return {std::nullopt, 2};
    } catch (const CLI::ParseError& error) {
        std::fprintf(err, "zintrel-host: %s%s\n", grammar.commandPrefix().c_str(), error.what());
        return {std::nullopt, 2};
    }
    return {std::move(line), 0};
}

const CommonOptions& CommandLine::common() const noexcept {
    if (commandWord == "info") {
        return infoOptions.common;
    }
    if (commandWord == "fuzz") {
        return fuzzOptions.common;
    }
    if (commandWord == "replay") {
        return replayOptions.common;
    }
    return commandWord == "play" ? playOptions.common : checkOptions.common;
}

const char* CommandLine::toolVersion() noexcept { return ZINTREL_HOST_VERSION; }

} // namespace zintrel::host
