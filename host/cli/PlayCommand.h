#pragma once

#include "host/cli/CommandLine.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdio>

namespace zintrel::host {

// `zintrel-host PATH play`: a GUI-side instance whose two pins the host holds.
// `--position P` moves pin 0 and `--select I` picks item I on pin 1, each
// reported with opcode 7; the command prints what the module wrote back.
// `--sweep FROM:TO:STEP` moves the position step by step and prints a table of
// position and selected item. `--list TEXT` sets the list text (a four-item
// list when absent), `--text-count` chooses how the host answers the text's
// length (honestly, -1, 0, a huge count, or without room for the zero, which
// the host then does not write), `--report-back` makes the host report each
// write back at once, and `--trace` prints the whole conversation.
class PlayCommand {
public:
    static constexpr const char* defaultList = "one,two,three,four";

    // The command prints its report to `out` and its complaints to `err`.
    PlayCommand(const LoadedLibrary& library, const CommandLine& line, std::FILE* out = stdout,
                std::FILE* err = stderr) noexcept
        : library(library), line(line), out(out), err(err) {}
    int run();

private:
    const LoadedLibrary& library;
    const CommandLine& line;
    std::FILE* out;
    std::FILE* err;
};

} // namespace zintrel::host
