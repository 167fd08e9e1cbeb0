#pragma once

#include "host/cli/CommandLine.h"
#include "host/isolation/ChildProcess.h"
#include "host/isolation/CrashRecord.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zintrel::host {

// `info` and `play` with the library in a child process of its own (forked on
// Linux, this program started again on Windows), within a time limit
// (`--timeout SECONDS`, 30 by default): a library that crashes, hangs or
// cannot be loaded ends the command with one line saying so and exit status
// 1, and whatever it started ends with it. The line tells a crash and a hang
// as `check` does, from a crash record the child shares with the validator:
// where the fault came, the call in flight, the library's last lines. The report comes from the
// validator alone: the child makes it apart from every descriptor the library
// can write to and sends it on the private report channel, and the validator
// prints it; the library's own output is caught apart and left out. A child
// that sends no report (the library ended the process, or closed the
// channel's descriptor), or a channel that carries anything else (the library
// wrote to it), is one line and exit status 1. A contract fault the library
// made while the command ran (an entry that removed its own arguments, a
// request the host had to refuse) is one line after the report, and exit
// status 1. `--in-process` runs the command here, for a debugger.
class ProtectedCommand {
public:
    static constexpr double defaultTimeoutSeconds = 30.0;

    // `arguments` are the program's, which a Windows child is given again.
    ProtectedCommand(const CommandLine& line, std::vector<std::string> arguments)
        : line(line), arguments(std::move(arguments)) {}

    int run() const;

private:
    // Loads the library and runs the command, printing to `out` and `err`,
    // with a contract journal installed that keeps its call in flight and
    // the library's image in `words`.
    int runHere(std::FILE* out, std::FILE* err, JournalWords& words) const;
    // The child's side: runs the command with its report kept apart, and
    // sends the report to `reportPath`, whose file it opens before the
    // library loads.
    int runReporting(const std::string& reportPath, const std::string& token, JournalWords& words) const;
    // The child's side on Windows, this program started again: the crash
    // record the validator made for `token` is opened by its name.
    [[noreturn]] void runSandboxed() const;
    // The validator's side once the child has ended: prints the report the
    // channel carries, or the one line that says why there is none, told
    // with the child's crash record when there is one.
    int printReport(const std::string& reportPath, const std::string& token, const ChildEnd& end,
                    const CrashRecord* record) const;
    // The one line for a child that crashed or ran out of time.
    int refuseEnd(const ChildEnd& end, const CrashRecord* record) const;
    // The name a Windows child opens the command's crash record by.
    static std::string crashRecordName(const std::string& token);

    const CommandLine& line;
    std::vector<std::string> arguments;
};

} // namespace zintrel::host
