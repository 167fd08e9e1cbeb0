/*
 * Plays a recorded sequence of steps on a library again and tells whether the recorded failure
 * comes back. `run` reads the reproducer, settles which library to use, prints the steps and the
 * recorded finding, and then calls `playOnce` until a play gives a finding or an error, or the
 * allowed plays are used up. `playOnce` hands the same JSON arguments to `FuzzJob::play`, either
 * directly in this process or through a sandboxed child that enters at `runSandboxed`. A play that
 * leaves both its finding and its error empty counts as clean.
 */
#include "host/cli/ReplayCommand.h"

#include "host/ReportText.h"
#include "host/cli/CommandLine.h"
#include "host/cli/FuzzCommand.h"
#include "host/cli/TracePrinter.h"
#include "host/fuzz/FuzzCampaign.h"
#include "host/fuzz/FuzzJob.h"
#include "host/fuzz/Reproducer.h"
#include "host/fuzz/SequenceShrinker.h"
#include "host/fuzz/Sha256.h"
#include "host/isolation/ChildEndText.h"
#include "host/isolation/PrivateFolder.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace zintrel::host {

namespace {

// Splits before escaping, so the line breaks stay real ones while the rest of each line is
// escaped. Both `std::min` calls handle a last line without a newline: for "a\nb" the first pass
// prints "a" and drops two characters, the second finds no newline, prints "b" and drops one. A
// closing newline adds no empty line.
void printEscapedLines(std::string_view output) {
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        std::printf("%s\n", escapedText(output.substr(0, end)).c_str());
        output.remove_prefix(std::min(end + 1, output.size()));
    }
}

// The `error_code` overload makes a path that cannot be examined count as no file instead of
// throwing.
bool isFile(const std::string& path) {
    std::error_code missing;
    return !path.empty() && std::filesystem::is_regular_file(pathFromNarrow(path), missing);
}

// The library a reproducer names: at its path, or else the file of its name
// beside the reproducer (a reproducer kept with a project's sources).
std::string libraryOf(const Reproducer& reproducer, const std::string& reproducerPath) {
    if (isFile(reproducer.libraryPath)) {
        return reproducer.libraryPath;
    }
    // The reproducer's path is made absolute first, since a bare file name has no parent folder to
    // look in. This path is not tested here; `run` tests whatever comes back.
    const std::filesystem::path beside = pathFromNarrow(LoadedLibrary::absolutePath(reproducerPath)).parent_path() /
                                         pathFromNarrow(reproducer.libraryFile);
    return reproducer.libraryFile.empty() ? "" : narrowFromPath(beside);
}

// Whether a step's work races the main thread's: such a sequence may play
// clean once by the threads' timing alone.
bool racesASecondThread(const FuzzSequence& sequence) {
    return std::any_of(sequence.steps.begin(), sequence.steps.end(),
                       [](const FuzzStep& step) { return step.kind == StepKind::threadCreations; });
}

} // namespace

const SandboxJobKind ReplayCommand::sandboxJob{"replay", &ReplayCommand::runSandboxed, ChannelOpening::whenAnswering};

// The trace goes to the child's own standard output, which the sandbox collects; `playOnce` prints
// it once the child has ended.
nlohmann::json ReplayCommand::runSandboxed(const nlohmann::json& arguments, JobPlace& place) {
    if (arguments.value("trace", false)) {
        return FuzzJob::play(arguments, place.words, TracePrinter(stdout));
    }
    return FuzzJob::play(arguments, place.words);
}

// Both members are references, so the CommandLine has to outlive this object.
ReplayCommand::ReplayCommand(const CommandLine& line) noexcept : line(line), options(line.replay()) {}

ReplayCommand::Play ReplayCommand::playOnce(const Reproducer& reproducer, const std::string& library) const {
    const double timeoutSeconds = options.common.timeoutSeconds;
    const nlohmann::json arguments = {{"library", library},
                                      {"module", reproducer.module},
                                      {"steps", sequenceJson(reproducer.sequence)},
                                      {"trace", options.trace}};
    Play played;
    // In this process neither the time limit nor a progress file is used: a step that hangs or
    // crashes takes the program with it.
    if (options.common.inProcess) {
        JournalWords words;
        const nlohmann::json answer =
            options.trace ? FuzzJob::play(arguments, words, TracePrinter(stdout)) : FuzzJob::play(arguments, words);
        played.error = answer.value("error", "");
        played.finding = findingFrom(answer.value("finding", nlohmann::json()));
    } else {
        Sandbox sandbox;
        const PrivateFolder folder(SandboxChannel::freshToken().substr(0, 12));
        nlohmann::json sandboxed = arguments;
        // A child that crashes or hangs cannot answer, so the step it had reached is read from
        // this file after it has ended.
        sandboxed["progress"] = folder.file("progress");
        // The child gets one second more than the limit, 11 for the default 10, while a hang is
        // still reported with the limit itself.
        const SandboxEnd end = sandbox.run(sandboxJob, sandboxed, timeoutSeconds + 1.0);
        const std::optional<FuzzJob::Progress> at = FuzzJob::readProgress(sandboxed["progress"]);
        if (options.trace) {
            // The trace's lines, with whatever the library printed among them
            // escaped as every report escapes a library's text.
            printEscapedLines(end.child.output);
        }
        // Must come before `findingOfEnd`, which looks for nothing but a finding in an answer: the
        // error would be lost and the play would pass for clean.
        if (end.kind == SandboxEnd::Kind::answered && end.answer.contains("error")) {
            played.error = end.answer["error"].get<std::string>();
        } else if (end.kind == SandboxEnd::Kind::notStarted) {
            played.error = end.child.how;
        } else {
            played.finding =
                findingOfEnd(end, reproducer.sequence, at ? std::optional<std::int32_t>(at->step) : std::nullopt,
                             timeoutSeconds, library);
        }
    }
    return played;
}

int ReplayCommand::run() {
    std::string problem;
    const std::optional<Reproducer> reproducer =
        line.path().empty() ? std::nullopt : Reproducer::read(line.path(), problem);
    if (!reproducer) {
        std::fprintf(stderr, "zintrel-host: replay: %s is no reproducer: %s\n", escapedText(line.path()).c_str(),
                     line.path().empty() ? "no file given" : escapedText(problem).c_str());
        return 2;
    }
    // A library given on the command line replaces the recorded one, with no fallback to the
    // recorded path or to the reproducer's folder.
    const std::string library =
        options.library ? LoadedLibrary::absolutePath(*options.library) : libraryOf(*reproducer, line.path());
    if (!isFile(library)) {
        std::fprintf(stderr, "zintrel-host: replay: the library %s is not there\n",
                     options.library ? escapedText(library).c_str() : escapedText(reproducer->libraryPath).c_str());
        return 1;
    }
    const std::string sha = Sha256::ofFile(library).value_or("");
    std::printf("zintrel-host replay %s: %s, module %d, %zu steps\n", escapedText(line.path()).c_str(),
                escapedText(library).c_str(), reproducer->module, reproducer->sequence.steps.size());
    // A different library is worth a notice but does not stop the replay. A reproducer without a
    // recorded hash has nothing to compare.
    if (!reproducer->librarySha256.empty() && sha != reproducer->librarySha256) {
        std::printf("the library has changed since the reproducer was written (SHA-256 %s, then %s)\n", sha.c_str(),
                    reproducer->librarySha256.c_str());
    }
    int number = 0;
    for (const FuzzStep& step : reproducer->sequence.steps) {
        std::printf("  %d. %s\n", ++number, escapedText(describeStep(step, reproducer->pins)).c_str());
    }
    std::printf("recorded: %s %s: %s\n", findingKindName(reproducer->finding.kind),
                escapedText(stepWords(reproducer->finding, reproducer->sequence)).c_str(),
                escapedText(reproducer->finding.text).c_str());
    // Flushed before the first play, so the steps and the recorded finding are already out if a
    // play in this process brings the program down.
    std::fflush(stdout);
    const int plays = racesASecondThread(reproducer->sequence) ? SequenceShrinker::confirmingPlays : 1;
    Play played;
    int play = 0;
    // Stops at the first finding or error, so `play` ends as the number of the play that gave the
    // outcome, which the messages below print.
    while (play < plays && !played.finding && played.error.empty()) {
        ++play;
        if (options.trace && plays > 1) {
            std::printf("play %d of up to %d:\n", play, plays);
        }
        played = playOnce(*reproducer, library);
    }
    const std::optional<FuzzFinding>& finding = played.finding;
    const std::string& error = played.error;
    if (!error.empty()) {
        std::fprintf(stderr, "zintrel-host: replay: %s: %s\n", escapedText(library).c_str(),
                     escapedText(error).c_str());
        return 1;
    }
    if (!finding) {
        std::printf("no failure: the steps play clean (the recorded %s no longer comes)\n",
                    findingKindName(reproducer->finding.kind));
        if (plays > 1) {
            std::printf("played %d times: the steps race a second thread's creations\n", plays);
        }
        return 0;
    }
    // The comparison changes the wording alone; a different failure also ends with exit status 1.
    const bool same = finding->sameFailure(reproducer->finding);
    std::printf("%s: %s %s: %s\n", same ? "reproduced" : "another failure", findingKindName(finding->kind),
                escapedText(stepWords(*finding, reproducer->sequence)).c_str(), escapedText(finding->text).c_str());
    if (play > 1) {
        std::printf("on play %d of up to %d: the steps race a second thread's creations\n", play, plays);
    }
    return 1;
}

} // namespace zintrel::host
