// zintrel-host: loads a module library by path as the host does and drives it
// with one command: info, play, check, fuzz or replay. `zintrel-host --help` and
// `zintrel-host COMMAND --help` give the whole command line, which
// host/cli/CommandLine declares once.

#include "host/cli/CheckCommand.h"
#include "host/cli/CommandLine.h"
#include "host/cli/FuzzCommand.h"
#include "host/cli/ProgramArguments.h"
#include "host/cli/ProtectedCommand.h"
#include "host/cli/ReplayCommand.h"
#include "host/fuzz/FuzzJob.h"
#include "host/isolation/Sandbox.h"
#include "host/validator/CheckRunner.h"

#include <array>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace zintrel::host;
    // UTF-8 from here on, on Windows too: every file is opened by its wide name.
    const std::vector<std::string> arguments = programArguments(argc, argv);
    // A Windows child the sandbox started: this program again, with the one
    // hidden command and its orders.
    if (arguments.size() == 2 && arguments[0] == Sandbox::commandName) {
        const std::array<const SandboxJobKind*, 4> jobs = {&CheckRunner::sandboxJob, &ProtectedCommand::sandboxJob,
                                                           &FuzzJob::sandboxJob, &ReplayCommand::sandboxJob};
        Sandbox::serve(arguments[1], jobs);
    }
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    if (!parsed.line) {
        return parsed.exitStatus;
    }
    const CommandLine& line = *parsed.line;
    if (line.command() == "check") {
        // Every check loads the library itself, in a process of its own.
        return CheckCommand(line).run();
    }
    if (line.command() == "fuzz") {
        // Batches of sequences, each in a child of its own.
        return FuzzCommand(line).run();
    }
    if (line.command() == "replay") {
        return ReplayCommand(line).run();
    }
    // info and play: the library runs in a child of its own, within a time limit.
    return ProtectedCommand(line, arguments).run();
}
