#pragma once

#include "host/cli/CommandLine.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdio>

namespace zintrel::host {

// `zintrel-host PATH info`: what the library says about its module, the pins a
// processing-side instance declares, the requests opening it sends, and both
// sides created and ended. `--json` gives the same as one JSON document.
class InfoCommand {
public:
    // The command prints its report to `out` and its complaints to `err`.
    InfoCommand(const LoadedLibrary& library, const CommandLine& line, std::FILE* out = stdout,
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
