#pragma once

#include "host/cli/CommandLine.h"
#include "host/isolation/Sandbox.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zintrel::host {

// `info` and `play` with the library in the sandbox, within a time limit
// (`--timeout SECONDS`, 30 by default): a library that crashes, hangs or
// cannot be loaded ends the command with one line saying so and exit status
// 1, and whatever it started ends with it. The line tells a crash and a hang
// as `check` does, from the crash record the child shares with the
// validator: where the fault came, the call in flight, the library's last
// lines. The report comes from the validator alone: the child makes it apart
// from every descriptor the library can write to and answers it on the
// sandbox's channel, which it holds from before the library loads, and the
// validator prints it; the library's own output is caught apart and left
// out. A child that sends no report (the library ended the process, or
// closed the channel's descriptor), or a channel that carries anything else
// (the library wrote to it), is one line and exit status 1. A contract fault
// the library made while the command ran (an entry that removed its own
// arguments, a request the host had to refuse) is one line after the report,
// and exit status 1. `--in-process` runs the command here, for a debugger.
class ProtectedCommand {
public:
    static constexpr double defaultTimeoutSeconds = 30.0;

    // `arguments` are the program's, which the command's child parses again.
    ProtectedCommand(const CommandLine& line, std::vector<std::string> arguments)
        : line(line), arguments(std::move(arguments)) {}

    int run() const;

    // The sandbox's job that runs `info` or `play` in the command's child.
    static const SandboxJobKind sandboxJob;

private:
    // Loads the library and runs the command, printing to `out` and `err`,
    // with a contract journal installed that keeps its call in flight and
    // the library's image in `words`.
    static int runHere(const CommandLine& line, std::FILE* out, std::FILE* err, JournalWords& words);
    // The child's side: runs the command with its report kept apart, and
    // answers the report; null when any of its text was lost.
    static nlohmann::json runSandboxed(const nlohmann::json& arguments, JobPlace& place);
    // The validator's side once the child has ended: prints the report the
    // child answered, or the one line that says why there is none.
    int printReport(const SandboxEnd& end) const;
    // The one line for a child that crashed or ran out of time.
    int refuseEnd(const SandboxEnd& end) const;

    const CommandLine& line;
    std::vector<std::string> arguments;
};

} // namespace zintrel::host
