#pragma once

#include "host/fuzz/FuzzFinding.h"
#include "host/fuzz/FuzzStep.h"
#include "host/fuzz/SequenceShrinker.h"
#include "host/isolation/Sandbox.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

struct FuzzSettings {
    std::string libraryPath; // absolute
    std::int32_t module = 0;
    std::uint64_t seed = 0;
    double seconds = 60.0;
    double timeoutSeconds = 10.0; // per step
    int jobs = 1;
};

// What a fuzz run came to.
struct FuzzRunReport {
    std::int64_t sequences = 0;
    std::int64_t actions = 0;
    double seconds = 0.0; // the search's, shrinking left out
    // How memory was watched: "watched", or why it was not (the leak oracle
    // is then off).
    std::string memory;
    // The module's GUI pins, for the steps' words.
    std::vector<StepPin> pins;
    // Why the run could not go on (the library does not load, no child could
    // be started); empty when it ran.
    std::string error;
    // With the module chosen past the library's last: how many it lists (a
    // usage error).
    std::optional<std::int32_t> listedModules;
    struct Found {
        std::uint64_t number = 0; // the sequence's number in the run
        FuzzSequence sequence;    // as generated
        FuzzFinding finding;      // as first found
        SequenceShrinker::Shrunk shrunk;
    };
    std::optional<Found> found;
};

// The fuzz mode's parent side: batches of generated sequences, each batch in
// a sandboxed child, `jobs` children at once, until the time is up or a
// finding; then the failing sequence alone in a child, and shrunk there.
class FuzzCampaign {
public:
    static constexpr std::int32_t batchSequences = 256;
    static constexpr double batchSeconds = 1.0;

    explicit FuzzCampaign(FuzzSettings settings) : settings(std::move(settings)) {}

    FuzzRunReport run();

    // Plays `sequence` alone in a child of `sandbox`: its finding, if any;
    // `error` says why nothing could be played. A child that answers tells
    // the module's GUI pins into `pins`, when given.
    std::optional<FuzzFinding> playAlone(Sandbox& sandbox, const FuzzSequence& sequence, std::string& error,
                                         std::vector<StepPin>* pins = nullptr) const;

private:
    // NOLINTNEXTLINE(bugprone-exception-escape): the check takes nlohmann::json's implicit members for throwing ones.
    struct WorkerResult {
        std::int64_t sequences = 0;
        std::int64_t actions = 0;
        std::string memory;
        nlohmann::json pins;
        std::string error;
        std::optional<std::int32_t> listedModules;
        std::optional<std::uint64_t> number;
        std::optional<FuzzFinding> finding;
    };
    WorkerResult work(int worker, const std::string& stopFile, const std::string& progressFile) const;

    FuzzSettings settings;
};

// The finding a child's end tells: its answer's, or how it ended, with the
// step from the progress file; `sequence` gives the step's action.
std::optional<FuzzFinding> findingOfEnd(const SandboxEnd& end, const FuzzSequence& sequence,
                                        const std::optional<std::int32_t>& step, double timeoutSeconds,
                                        const std::string& libraryPath);

// Runs `work` for workers 0 to count - 1 at once (forked processes on Linux,
// threads on Windows, each with a sandbox of its own) and answers what each
// answered.
std::vector<nlohmann::json> runWorkers(int count, const std::function<nlohmann::json(int)>& work);

} // namespace zintrel::host
