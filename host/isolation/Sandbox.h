#pragma once

#include "host/isolation/ChildProcess.h"
#include "host/isolation/CrashRecord.h"
#include "host/isolation/PrivateFolder.h"
#include "host/isolation/SandboxChannel.h"
#include "host/isolation/SharedCrashRecord.h"
#include "host/kit/JournalWords.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

namespace zintrel::host {

// What the sandbox gives a job's body in its child: the words the body's
// contract journal is to keep (the crash record's, where the validator
// shares one), and a file name in the private folder that the body's own
// files may start with.
struct JobPlace {
    JournalWords& words;
    std::string scratch;
};

// What a job does: given its arguments and its place, it runs the library and
// answers what the validator needs to know.
using SandboxBody = nlohmann::json (*)(const nlohmann::json& arguments, JobPlace& place);

// When a job's child opens the channel file it answers on.
enum class ChannelOpening {
    // Only to answer: nothing the library does to descriptors reaches the
    // answer (a check's verdict stands whatever the library wrote where).
    whenAnswering,
    // Before the body runs: a library that closes descriptors it does not
    // own loses the answer, and one that writes to them spoils it, and the
    // validator is told either way (`info` and `play` give no report then).
    beforeBody,
};

// A kind of job, known by name to both sides: the validator's, and the
// Windows child that is this program started again.
struct SandboxJobKind {
    const char* name;
    SandboxBody body;
    ChannelOpening opening;
};

// How a sandboxed job ended.
// NOLINTNEXTLINE(bugprone-exception-escape): the check takes nlohmann::json's implicit members for throwing ones.
struct SandboxEnd {
    enum class Kind {
        notStarted, // no child could be started: `child.how` says why
        answered,   // `answer` holds the body's answer
        terminated, // the child was ending through std::terminate and said so
        spoiled,    // the channel held something else: `problem` says what
        timedOut,   // stopped at the time limit
        crashed,    // killed by a signal or an exception, with no answer
        silent,     // exited without an answer
    };
    Kind kind = Kind::notStarted;
    nlohmann::json answer;
    std::string problem;
    ChildEnd child;
    // The child's crash record as it left it, when one could be shared.
    std::optional<CrashRecord> crash;
};

// Runs jobs that call into a module library in a process of their own, so
// that a crash or a hang of the library is the job's end, not the
// validator's: on Linux a forked child runs the body; on Windows this
// program starts again with the hidden command `zintrel-sandbox` and a file of
// orders. The sandbox alone owns what keeps the child's answer apart from
// the library: the private folder, the run's token and channel, the crash
// record both processes share, the terminate handler. What the library
// prints is caught apart (`SandboxEnd::child`), and a child that does not
// end within its time is stopped with everything it started.
class Sandbox {
public:
    Sandbox();

    SandboxEnd run(const SandboxJobKind& kind, const nlohmann::json& arguments, double timeoutSeconds);

    // The Windows child's side: runs the job the orders at `ordersPath` name
    // (one of `kinds`) and answers on its channel; ends this process.
    [[noreturn]] static void serve(const std::string& ordersPath, std::span<const SandboxJobKind* const> kinds);

    // The name of the hidden command a Windows child is started with.
    static constexpr const char* commandName = "zintrel-sandbox";

private:
    bool ready();

    SandboxChannel channel;
    std::optional<PrivateFolder> folder;
    // Made with the first child, cleared for each.
    std::optional<SharedCrashRecord> crashRecord;
    int runs = 0;
};

} // namespace zintrel::host
