#pragma once

#include "host/cli/CommandLine.h"

namespace zintrel::host {

// `zintrel-host check PATH`: runs the check suite against a library and
// reports a line per check and "N passed, M failed". Exit status 0 only when
// every check passed; 1 when any did not, or when nothing could be tested (no
// path, no file, no exports); 2 for a command line it cannot use.
//
// Options: --list-checks, --module N, --json, --junit-xml FILE, --only PATTERNS, --exclude PATTERNS, --seed N,
// --in-process, --timeout SECONDS.
class CheckCommand {
public:
    static constexpr double defaultTimeoutSeconds = 10.0;

    explicit CheckCommand(const CommandLine& line) noexcept : line(line) {}
    int run();

private:
    const CommandLine& line;
};

} // namespace zintrel::host
