/*
 * Plays generated sequences on a library in sandboxed children for a set time, and shrinks the
 * failure it reports. `run` starts the workers, and each loops in `work`, giving a child one batch
 * of numbered sequences at a time. A sequence is known by the seed and its number, so it can be
 * generated again here when a child dies. A stop file in a shared private folder tells the other
 * workers that one has found something. `run` then merges the answers, keeps the finding with the
 * lowest number and shrinks it through `playAlone`.
 */
#include "host/fuzz/FuzzCampaign.h"

#include "host/fuzz/FuzzJob.h"
#include "host/fuzz/SequenceGenerator.h"
#include "host/isolation/ChildEndText.h"
#include "host/isolation/PrivateFolder.h"
#include "host/kit/TextConversion.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time neither lengthens nor shortens a
// run.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(pathFromNarrow(path), ignored);
}

} // namespace

// Turns the way a child ended into a finding. Nothing comes back for a child that never started,
// nor for an answer without a finding; every other end is a failure.
std::optional<FuzzFinding> findingOfEnd(const SandboxEnd& end, const FuzzSequence& sequence,
                                        const std::optional<std::int32_t>& step, double timeoutSeconds,
                                        const std::string& libraryPath) {
    // An answer already names its own step and text, so the sequence, step, limit and library path
    // go unused here. `work` relies on this when it passes empty ones.
    if (end.kind == SandboxEnd::Kind::answered) {
        return findingFrom(end.answer.value("finding", nlohmann::json()));
    }
    const CrashRecord none{};
    const CrashRecord& crash = end.crash ? *end.crash : none;
    // Adds the journal and the library's last output when the child left a crash record; otherwise
    // the plain sentence has to do.
    const auto told = [&](const std::string& what) {
        return end.crash ? endText(what, crash.journal, end.child.tail) : what;
    };
    FuzzFinding finding;
    finding.step = step.value_or(0);
    // A step index equal to the number of steps means the work after the last one: with three
    // steps, 0 to 2 name a step and 3 does not. The test also keeps an empty sequence from being
    // indexed.
    finding.action = finding.step >= static_cast<int>(sequence.steps.size())
                         ? afterLastStep
                         : stepKindName(sequence.steps[static_cast<std::size_t>(finding.step)].kind);
    switch (end.kind) {
    case SandboxEnd::Kind::notStarted:
    case SandboxEnd::Kind::answered: return std::nullopt;
    case SandboxEnd::Kind::timedOut:
        finding.kind = FindingKind::hang;
        finding.text = told("the step did not end within " + secondsText(timeoutSeconds));
        break;
    case SandboxEnd::Kind::terminated:
        finding.kind = FindingKind::terminate;
        finding.text = told(terminateText);
        break;
    case SandboxEnd::Kind::crashed:
        finding.kind = FindingKind::crash;
        finding.text = crashText(end.child.how, crash, libraryPath, end.child.tail);
        break;
    case SandboxEnd::Kind::spoiled:
        finding.kind = FindingKind::spoiled;
        finding.text = end.problem;
        break;
    case SandboxEnd::Kind::silent:
        // As check tells it: a crash, told by how the process ended (an
        // abort of the library's own C++ runtime on Windows, an exit).
        finding.kind = FindingKind::crash;
        finding.text = told("the process ended with " + end.child.how + " and no answer");
        break;
    }
    return finding;
}

// Plays one sequence in a child of its own. An empty result stands both for a clean play and for
// one that could not run; the second also sets `error`, which is not cleared here. `pins` is
// filled from an answer without an error and otherwise left as it was.
std::optional<FuzzFinding> FuzzCampaign::playAlone(Sandbox& sandbox, const FuzzSequence& sequence, std::string& error,
                                                   std::vector<StepPin>* pins) const {
    const PrivateFolder folder(SandboxChannel::freshToken().substr(0, 12));
    const std::string progress = folder.file("progress");
    const nlohmann::json arguments = {{"library", settings.libraryPath},
                                      {"module", settings.module},
                                      {"steps", sequenceJson(sequence)},
                                      {"progress", progress}};
    const SandboxEnd end = sandbox.run(FuzzJob::sandboxJob, arguments, settings.timeoutSeconds + batchSeconds);
    if (end.kind == SandboxEnd::Kind::notStarted) {
        error = end.child.how;
        return std::nullopt;
    }
    if (end.kind == SandboxEnd::Kind::answered && end.answer.contains("error")) {
        error = end.answer["error"].get<std::string>();
        return std::nullopt;
    }
    if (pins != nullptr && end.kind == SandboxEnd::Kind::answered) {
        *pins = pinsFrom(end.answer.value("pins", nlohmann::json()));
    }
    // Read after the child has ended, as the last step it noted is the one a crash or a hang is
    // laid to.
    const std::optional<FuzzJob::Progress> at = FuzzJob::readProgress(progress);
    return findingOfEnd(end, sequence, at ? std::optional<std::int32_t>(at->step) : std::nullopt,
                        settings.timeoutSeconds, settings.libraryPath);
}

FuzzCampaign::WorkerResult FuzzCampaign::work(int worker, const std::string& stopFile,
                                              const std::string& progressFile) const {
    WorkerResult result;
    Sandbox sandbox;
    const SequenceGenerator generator(settings.seed);
    const auto start = Clock::now();
    // The time and the stop file are looked at between batches, so a worker finishes the batch it
    // is in before it stops.
    for (std::uint64_t batch = 0; secondsSince(start) < settings.seconds && !exists(stopFile); ++batch) {
        // Workers take batches in turn, so their ranges never overlap. With 4 jobs, worker 2 in
        // its batch 1 starts at (1 * 4 + 2) = 6 batches' worth of sequences.
        const std::uint64_t first =
            (batch * static_cast<std::uint64_t>(settings.jobs) + static_cast<std::uint64_t>(worker)) * batchSequences;
        // No longer than a batch and no longer than the time left, but at least 0.05 seconds: with
        // 0.01 left, the child still gets 0.05.
        const double budget = std::min(batchSeconds, std::max(0.05, settings.seconds - secondsSince(start)));
        const nlohmann::json arguments = {
            {"library", settings.libraryPath}, {"module", settings.module}, {"seed", settings.seed},   {"first", first},
            {"count", batchSequences},         {"budget", budget},          {"progress", progressFile}};
        // The file is used again for each batch. A child that died before writing to it would
        // otherwise be blamed at the place the previous one had reached.
        std::filesystem::remove(pathFromNarrow(progressFile));
        // A step begun just as the budget runs out still has its whole time limit.
        const SandboxEnd end = sandbox.run(FuzzJob::sandboxJob, arguments, budget + settings.timeoutSeconds);
        if (end.kind == SandboxEnd::Kind::notStarted) {
            result.error = end.child.how;
            return result;
        }
        if (end.kind == SandboxEnd::Kind::answered) {
            if (end.answer.contains("error")) {
                result.error = end.answer["error"].get<std::string>();
                if (end.answer.contains("modules")) {
                    result.listedModules = end.answer["modules"].get<std::int32_t>();
                }
                return result;
            }
            result.sequences += end.answer.value("ran", std::int64_t{0});
            result.actions += end.answer.value("actions", std::int64_t{0});
            // Each answer replaces the memory text and the pins, so those of the last answering
            // child stand.
            result.memory = end.answer.value("memory", "");
            result.pins = end.answer.value("pins", nlohmann::json());
            if (const std::optional<FuzzFinding> finding = findingOfEnd(end, {}, std::nullopt, 0.0, "")) {
                // The child counts sequences from the start of its batch; adding `first` gives the
                // number that generates the sequence again.
                result.number = first + end.answer["finding"].value("sequence", std::uint64_t{0});
                result.finding = finding;
            }
        } else {
            const std::optional<FuzzJob::Progress> at = FuzzJob::readProgress(progressFile);
            const std::uint64_t number = first + static_cast<std::uint64_t>(at ? at->sequence : 0);
            // The place noted counts from 0 and the sequence in play is counted too: place 4 makes
            // 5. Without a note, one is assumed.
            result.sequences += at ? at->sequence + 1 : 1;
            // The steps played before the child ended, from the sequences
            // themselves: at least that many actions (the ends of what was
            // alive after each sequence are not counted).
            for (std::uint64_t played = first; played < number; ++played) {
                result.actions += static_cast<std::int64_t>(generator.sequence(played).steps.size());
            }
            result.actions += at ? at->step : 0;
            result.number = number;
            // The generator gives the sequence the child was playing, which the finding needs in
            // order to name the step.
            result.finding =
                findingOfEnd(end, generator.sequence(number), at ? std::optional<std::int32_t>(at->step) : std::nullopt,
                             settings.timeoutSeconds, settings.libraryPath);
        }
        if (result.finding) {
            // The temporary stream is closed at the end of this statement, so the file is there
            // before the worker returns.
            std::ofstream(pathFromNarrow(stopFile)) << "found\n";
            return result;
        }
    }
    return result;
}

FuzzRunReport FuzzCampaign::run() {
    FuzzRunReport report;
    const PrivateFolder folder(SandboxChannel::freshToken().substr(0, 12));
    if (folder.path().empty()) {
        report.error = "the validator cannot make a private folder for the run";
        return report;
    }
    const std::string stopFile = folder.file("stop");
    const auto start = Clock::now();
    const std::vector<nlohmann::json> answers = runWorkers(settings.jobs, [&](int worker) {
        const WorkerResult result = work(worker, stopFile, folder.file("progress-" + std::to_string(worker)));
        nlohmann::json answer = {{"sequences", result.sequences},
                                 {"actions", result.actions},
                                 {"memory", result.memory},
                                 {"pins", result.pins},
                                 {"error", result.error}};
        if (result.listedModules) {
            answer["modules"] = *result.listedModules;
        }
        // `work` sets the number whenever it sets a finding, so the number can be read here
        // without a test.
        if (result.finding) {
            answer["number"] = *result.number;
            answer["finding"] = findingJson(*result.finding);
        }
        return answer;
    });
    report.seconds = secondsSince(start);
    std::optional<std::uint64_t> number;
    for (const nlohmann::json& answer : answers) {
        // A worker without an answer is reported as an error, while the counts and findings of the
        // others are still used.
        if (!answer.is_object()) {
            report.error = "a worker of the run gave no answer";
            continue;
        }
        report.sequences += answer.value("sequences", std::int64_t{0});
        report.actions += answer.value("actions", std::int64_t{0});
        report.memory = report.memory.empty() ? answer.value("memory", "") : report.memory;
        if (report.pins.empty()) {
            report.pins = pinsFrom(answer.value("pins", nlohmann::json()));
        }
        if (!answer.value("error", "").empty()) {
            report.error = answer.value("error", "");
        }
        if (answer.contains("modules")) {
            report.listedModules = answer["modules"].get<std::int32_t>();
        }
        // The lowest number wins whatever the order of the answers: of findings at 130 and 57, the
        // one at 57 is reported.
        if (answer.contains("finding") && (!number || answer.value("number", std::uint64_t{0}) < *number)) {
            number = answer.value("number", std::uint64_t{0});
            report.found = FuzzRunReport::Found{*number, {}, *findingFrom(answer["finding"]), {}};
        }
    }
    if (!report.found) {
        return report;
    }
    FuzzRunReport::Found& found = *report.found;
    // Workers answer with the number alone; the steps are generated again from the same seed.
    found.sequence = SequenceGenerator(settings.seed).sequence(found.number);
    Sandbox sandbox;
    std::string error;
    // The shrinker plays each candidate through this, every one in a fresh child with its own
    // progress file, so a crash in one trial does not touch the next.
    const SequenceShrinker::Trial trial = [&](const FuzzSequence& candidate) {
        return playAlone(sandbox, candidate, error);
    };
    found.shrunk = SequenceShrinker::shrink(found.sequence, found.finding, trial);
    if (report.pins.empty()) {
        // Every child that played crashed: the pins, for the steps' words,
        // from one that plays nothing.
        playAlone(sandbox, {}, error, &report.pins);
    }
    return report;
}

} // namespace zintrel::host
