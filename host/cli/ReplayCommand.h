#pragma once

#include "host/cli/CommonOptions.h"
#include "host/fuzz/FuzzFinding.h"
#include "host/isolation/Sandbox.h"

#include <optional>
#include <string>

namespace zintrel::host {

class CommandLine;
struct Reproducer;

// What `replay` is told, as CommandLine read it.
struct ReplayOptions {
    CommonOptions common;
    // --trace: every host call and request of the replay, one line each.
    bool trace = false;
    // --library: the library to play on, in the place of the reproducer's.
    std::optional<std::string> library;
};

// `zintrel-host replay FILE`: plays a reproducer's steps on its library
// exactly, in a sandboxed child (or in this process), and prints the steps
// and the outcome. Exit status 1 when the failure reproduces (or another
// comes), 0 when the steps play clean, 2 when the file is no reproducer.
// Steps that race a second thread's creations are played up to as many
// times as the shrinker confirms a finding, each in a child of its own,
// before they are called clean: one play alone may miss the failure by the
// threads' timing.
class ReplayCommand {
public:
    static constexpr double defaultTimeoutSeconds = 10.0;

    explicit ReplayCommand(const CommandLine& line) noexcept;
    int run();

    // The replay's child: the fuzz mode's, with the trace printed.
    static const SandboxJobKind sandboxJob;

private:
    // What one play of the steps gave: a failure, or why it could not run.
    struct Play {
        std::optional<FuzzFinding> finding;
        std::string error;
    };
    Play playOnce(const Reproducer& reproducer, const std::string& library) const;
    static nlohmann::json runSandboxed(const nlohmann::json& arguments, JobPlace& place);

    const CommandLine& line;
    const ReplayOptions& options;
};

} // namespace zintrel::host
