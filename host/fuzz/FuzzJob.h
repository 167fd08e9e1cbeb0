#pragma once

#include "host/isolation/Sandbox.h"
#include "host/kit/HostLog.h"

#include <cstdint>
#include <string>

namespace zintrel::host {

// The fuzz mode's sandboxed child: it loads the library, watches its
// allocations where the program can (the watch is the program's alone:
// elsewhere the memory oracle is off, and the answer says why), and plays
// either a batch of generated sequences, numbers `first` to `first + count`
// of the run's seed within `budget` seconds, or the one sequence of `steps`.
// Before each step it writes the sequence's place in the batch and the step's
// number to the `progress` file, which tells the parent where a crash or a
// hang came. It answers the sequences and actions played, the first finding
// (a leak only when the sequence leaks again played a second time, so that
// what a library sets up once for good is not one) and how memory was
// watched.
class FuzzJob {
public:
    static const SandboxJobKind sandboxJob;

    // Where a child was when it ended: the sequence's place in its batch and
    // the step, or nothing when the file holds none.
    struct Progress {
        std::int32_t sequence = 0;
        std::int32_t step = 0;
    };
    static std::optional<Progress> readProgress(const std::string& path);

    // Plays in this process what the child would (the child's body, and
    // replay's in a child or in process), each host call and request told to
    // `trace` when there is one.
    static nlohmann::json play(const nlohmann::json& arguments, JournalWords& words, HostLog::Trace trace = {});

private:
    static nlohmann::json runSandboxed(const nlohmann::json& arguments, JobPlace& place);
};

} // namespace zintrel::host
