// zintrel-host: loads a module library by path as the host does and drives it.
//
//   zintrel-host PATH info [--json] [--pin-count N] [--trace] [--timeout SECONDS]
//   zintrel-host PATH play [--list TEXT] [--position P | --select I | --sweep FROM:TO:STEP]
//                          [--text-count honest|-1|0|huge|unterminated] [--report-back] [--trace]
//                          [--timeout SECONDS]
//   zintrel-host PATH check [--json] [--junit-xml FILE] [--only REGEX] [--exclude REGEX]
//                           [--seed N] [--in-process] [--timeout SECONDS]
//
// The path may also follow the command word.

#include "host/cli/CheckCommand.h"
#include "host/cli/CommandLine.h"
#include "host/cli/ProtectedCommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zintrel::host;

void printUsage() {
    std::fprintf(stderr, "usage: zintrel-host PATH info [--json] [--pin-count N] [--trace] [--timeout SECONDS]\n"
                         "       zintrel-host PATH play [--list TEXT] [--position P | --select I | --sweep "
                         "FROM:TO:STEP] [--text-count MODE] [--report-back] [--trace] [--timeout SECONDS]\n"
                         "       zintrel-host PATH check [--json] [--junit-xml FILE] [--only REGEX] [--exclude REGEX] "
                         "[--seed N] [--in-process] [--timeout SECONDS]\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto line = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) {
        std::fprintf(stderr, "zintrel-host: %s\n", error.c_str());
        printUsage();
        return 2;
    }
    if (line->command() == "check") {
        // Every check loads the library itself, in a process of its own.
        return CheckCommand(*line).run();
    }
    if (line->command() == "info" || line->command() == "play") {
        // The library runs in a child of its own, within a time limit.
        return ProtectedCommand(*line, std::vector<std::string>(argv + 1, argv + argc)).run();
    }
    printUsage();
    return 2;
}
