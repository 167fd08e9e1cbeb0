#pragma once

#include "host/cli/CommonOptions.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zintrel::host {

// What `info` is told, as CommandLine read it.
struct InfoOptions {
    CommonOptions common;
    // --json: the report as one JSON document.
    bool json = false;
    // --pin-count N: the host's answer to the pin count request; when not
    // given, one per declared pin that takes a processing slot.
    std::optional<std::int32_t> pinCount;
    // --trace: every host call and request, one decoded line each.
    bool trace = false;
};

// `zintrel-host PATH info`: what the library says about its module, the pins a
// processing-side instance declares, the requests opening it sends, and both
// sides created and ended. `--json` gives the same as one JSON document.
class InfoCommand {
public:
    // The command prints its report to `out` and its complaints to `err`.
    InfoCommand(const LoadedLibrary& library, const InfoOptions& options, std::FILE* out = stdout,
                std::FILE* err = stderr) noexcept
        : library(library), options(options), out(out), err(err) {}
    int run();

private:
    // The library would not do what the host asked: one line, and exit status 1.
    int libraryRefused(const std::string& what) const;

    const LoadedLibrary& library;
    const InfoOptions& options;
    std::FILE* out;
    std::FILE* err;
};

} // namespace zintrel::host
