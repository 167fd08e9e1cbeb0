#pragma once

#include "host/isolation/CrashRecord.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace zintrel::host {

// How a child process ended, and what it printed. A child's standard output
// and standard error are caught apart (on Linux a pipe the validator reads
// while the child runs, on Windows a file it reads once the child has ended)
// and kept in part; the child never has the validator's own two.
struct ChildEnd {
    bool started = false;
    bool timedOut = false;
    bool exited = false;           // ended by returning or exiting, with `code`; otherwise killed or crashed
    std::uint32_t code = 0;        // the exit status (Windows: the exit code, an exception code for a crash)
    std::string how;               // one phrase: "signal 11 (Segmentation fault)", "exit status 3", ...
    std::string output;            // the first bytes of standard output and standard error, as they came
    std::string tail;              // the last bytes of them, at most `ChildProcess::keptTail`
    std::uint64_t outputBytes = 0; // everything the child printed there
    bool signalled = false;        // Linux: ended by the signal `how` names

    // Keeps the first and the last bytes of what the child prints
    // (`ChildProcess::keptOutput`, `ChildProcess::keptTail`) and counts all of it.
    void keep(const char* bytes, std::size_t count);
};

// What a child does, told both ways a platform starts one: the code a forked
// child runs (Linux), and the arguments with which this program, started
// again, does the same (Windows; see `ChildProcess::restartsProgram`).
struct ChildWork {
    std::function<int()> body; // its answer is the child's exit status
    std::string arguments;     // each quoted with ChildProcess::quoted
    // Windows: a file name of the validator's own (in its private folder)
    // that the child's standard output and error are written to while it
    // runs; a temporary file when empty.
    std::string capturePath;
};

// Runs the library's code in a process of its own, within a time limit, and
// makes sure that nothing it started lives on: on Linux the child leads a
// process group, and the validator, as the subreaper of everything below it,
// ends and collects every process left once the child is done; on Windows the
// child runs in a job object that kills all of its processes when it closes.
// The child's standard input is the null device, and it inherits no other
// descriptor or handle of the validator's.
class ChildProcess {
public:
    // How much of the child's output `ChildEnd::output` keeps.
    static constexpr std::size_t keptOutput = 4096;
    // How much of its end `ChildEnd::tail` keeps: what it printed last
    // before a crash or a hang.
    static constexpr std::size_t keptTail = 4096;

    // Makes the validator the one that collects orphans of its children, once,
    // before the first child starts (Linux; nothing on Windows).
    static void adoptOrphans();

    // In a child: a crash ends the process at once, after writing into
    // `record` (if given) how it ended, where, and on which thread. On
    // Windows with no dialog and no debugger, its exit code the exception's;
    // on Linux by the same signal again, once a handler on a stack of its
    // own (a stack overflow is caught too) has written the record. The
    // handlers only store words. A sanitizer build keeps the sanitizer's
    // handlers, which print more than a record holds.
    static void quietCrashes(CrashRecord* record = nullptr);

    // Runs `work` in a child and waits for it at most `timeoutSeconds`.
    static ChildEnd run(const ChildWork& work, double timeoutSeconds);
    // Whether a child is this program started again with `ChildWork::arguments`
    // (Windows) rather than a fork that runs `ChildWork::body` (Linux).
    static bool restartsProgram() noexcept;
    // One argument quoted for a Windows command line, as the C runtime reads it back.
    static std::string quoted(const std::string& argument);

    // Ends this process at once with exit code `code`, running nothing of
    // the library's on the way out (no exit handlers; on Windows no DLL
    // detaches either).
    [[noreturn]] static void endNow(std::uint32_t code);
    // The exit code with which an abort ends a process: 3 on Windows, as
    // abort() leaves it; 134 on Linux, as a shell reports one.
    static std::uint32_t abortCode();

private:
    // The phrase for a child stopped at its time limit.
    static std::string timeoutText(double seconds);
};

} // namespace zintrel::host
