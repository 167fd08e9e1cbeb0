#pragma once

#include "host/cli/CommandLine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zintrel::host {

// `info` and `play` with the library in a child process of its own (forked on
// Linux, this program started again on Windows), within a time limit
// (`--timeout SECONDS`, 30 by default): a library that crashes, hangs or
// cannot be loaded ends the command with one line saying so and exit status
// 1, and whatever it started ends with it. The child prints the command's
// report on the validator's standard output; the library's own output goes to
// the null device. `--in-process` runs the command here, for a debugger.
class ProtectedCommand {
public:
    static constexpr double defaultTimeoutSeconds = 30.0;

    // `arguments` are the program's, which a Windows child is given again.
    ProtectedCommand(const CommandLine& line, std::vector<std::string> arguments)
        : line(line), arguments(std::move(arguments)) {}

    int run() const;

private:
    // Loads the library and runs the command, printing to `out` and `err`.
    int runHere(std::FILE* out, std::FILE* err) const;

    const CommandLine& line;
    std::vector<std::string> arguments;
};

} // namespace zintrel::host
