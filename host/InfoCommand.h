#pragma once

#include "host/CommandLine.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::host {

// `zintrel-host PATH info`: what the library says about its module, the pins a
// processing-side instance declares, the requests opening it sends, and both
// sides created and ended. `--json` gives the same as one JSON document.
class InfoCommand {
public:
    InfoCommand(const LoadedLibrary& library, const CommandLine& line) noexcept : library(library), line(line) {}
    int run();

private:
    const LoadedLibrary& library;
    const CommandLine& line;
};

} // namespace zintrel::host
