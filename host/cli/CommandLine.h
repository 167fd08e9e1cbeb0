#pragma once

#include "host/cli/CheckCommand.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FuzzCommand.h"
#include "host/cli/InfoCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/cli/ReplayCommand.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zintrel::host {

struct ParsedCommandLine;

// The emulator's command line, parsed by CLI11 into the options of the one
// command it names (`info`, `play`, `check`, `fuzz`, `replay`), with the library path before or
// after the command word. Every value is read, bounded and checked against
// the others here, once: a command only uses its options. `--help` for the
// program or a command prints what each option does; that help is the one
// description of the command line.
class CommandLine {
public:
    // `arguments` are the program's, without its name. Help goes to `out`,
    // a refusal to `err`.
    static ParsedCommandLine parse(const std::vector<std::string>& arguments, std::FILE* out = stdout,
                                   std::FILE* err = stderr);

    const std::string& command() const noexcept { return commandWord; }
    // The library path; empty when none was given or an empty one was.
    const std::string& path() const noexcept { return libraryPath; }
    // The options of the command given; those of the others stay as made.
    const InfoOptions& info() const noexcept { return infoOptions; }
    const PlayOptions& play() const noexcept { return playOptions; }
    const CheckOptions& check() const noexcept { return checkOptions; }
    const FuzzOptions& fuzz() const noexcept { return fuzzOptions; }
    const ReplayOptions& replay() const noexcept { return replayOptions; }
    // The given command's common options.
    const CommonOptions& common() const noexcept;

    // The program's version, the project's as the build set it: "1.0".
    static const char* toolVersion() noexcept;

private:
    class Grammar;

    std::string commandWord;
    std::string libraryPath;
    InfoOptions infoOptions;
    PlayOptions playOptions;
    CheckOptions checkOptions;
    FuzzOptions fuzzOptions;
    ReplayOptions replayOptions;
};

// What parsing came to: the line to run, or the status to end with at once:
// 0 after help or the version was printed, 2 after a one-line refusal (an
// unknown option, a missing value, a value the option cannot take, options
// that do not go together, no command word, two paths).
struct ParsedCommandLine {
    std::optional<CommandLine> line;
    int exitStatus = 0;
};

} // namespace zintrel::host
