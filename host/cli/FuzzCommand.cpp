#include "host/cli/FuzzCommand.h"

#include "host/ReportText.h"
#include "host/cli/CommandLine.h"
#include "host/fuzz/FuzzCampaign.h"
#include "host/fuzz/Reproducer.h"
#include "host/fuzz/Sha256.h"
#include "host/isolation/ChildEndText.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextConversion.h"
#include "host/validator/JsonText.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace zintrel::host {

namespace {

std::uint64_t freshSeed() {
    const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return (now ^ (now >> 29)) % 1000000000u;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double actionsPerSecond(const FuzzRunReport& report) {
    return report.seconds > 0.0 ? static_cast<double>(report.actions) / report.seconds : 0.0;
}

std::vector<std::string> stepLines(const FuzzSequence& sequence, const std::vector<StepPin>& pins) {
    std::vector<std::string> lines;
    for (const FuzzStep& step : sequence.steps) {
        lines.push_back(describeStep(step, pins));
    }
    return lines;
}

} // namespace

std::string stepWords(const FuzzFinding& finding, const FuzzSequence& sequence) {
    if (finding.step >= static_cast<int>(sequence.steps.size())) {
        return "after the last step, once every instance had ended";
    }
    return "at step " + std::to_string(finding.step + 1) + " (" + finding.action + ")";
}

FuzzCommand::FuzzCommand(const CommandLine& line) noexcept : line(line), options(line.fuzz()) {}

int FuzzCommand::run() {
    if (line.path().empty()) {
        std::fprintf(stderr, "zintrel-host: fuzz: no library path given\n");
        return 2;
    }
    path = LoadedLibrary::absolutePath(line.path());
    std::error_code missing;
    if (!std::filesystem::is_regular_file(pathFromNarrow(path), missing)) {
        std::fprintf(stderr, "zintrel-host: %s: no such file\n", escapedText(path).c_str());
        return 1;
    }
    seed = options.seed.value_or(freshSeed());
    const unsigned cpus = std::thread::hardware_concurrency();
    jobs = options.jobs.value_or(cpus == 0 ? 1 : static_cast<int>(cpus));
    FuzzSettings settings;
    settings.libraryPath = path;
    settings.module = options.common.module.value_or(0);
    settings.seed = seed;
    settings.seconds = options.seconds;
    settings.timeoutSeconds = options.common.timeoutSeconds;
    settings.jobs = jobs;
    if (!options.json) {
        std::printf("zintrel-host fuzz %s: module %d, seed %llu, %s s, %d %s at once, timeout %s per step\n",
                    escapedText(path).c_str(), settings.module, static_cast<unsigned long long>(seed),
                    fixed(options.seconds, 0).c_str(), jobs, jobs == 1 ? "child" : "children",
                    secondsText(settings.timeoutSeconds).c_str());
        std::fflush(stdout);
    }
    const FuzzRunReport report = FuzzCampaign(settings).run();
    if (report.listedModules) {
        // As check refuses it: the command line asked for what is not there.
        std::fprintf(stderr, "zintrel-host: fuzz: --module %d: the library lists %d module%s\n", settings.module,
                     *report.listedModules, *report.listedModules == 1 ? "" : "s");
        return 2;
    }
    if (!report.error.empty() && !report.found) {
        // A loading error names the path itself.
        const bool named = report.error.starts_with(path);
        std::fprintf(stderr, "zintrel-host: %s%s%s\n", named ? "" : escapedText(path).c_str(), named ? "" : ": ",
                     escapedText(report.error).c_str());
        if (options.json) {
            printJson(report, "");
        }
        return 1;
    }
    std::string written;
    if (report.found) {
        Reproducer reproducer;
        reproducer.toolVersion = CommandLine::toolVersion();
        reproducer.libraryPath = path;
        reproducer.libraryFile = libraryFileName(path);
        reproducer.librarySha256 = Sha256::ofFile(path).value_or("");
        reproducer.module = settings.module;
        reproducer.seed = seed;
        reproducer.number = report.found->number;
        reproducer.shrunk = report.found->shrunk.reproduced;
        reproducer.pins = report.pins;
        reproducer.sequence = report.found->shrunk.sequence;
        reproducer.finding = report.found->shrunk.finding;
        const std::optional<std::string> at = reproducer.write(options.out);
        if (!at) {
            std::fprintf(stderr, "zintrel-host: cannot write a reproducer into %s\n", escapedText(options.out).c_str());
        }
        written = at.value_or("");
    }
    if (options.json) {
        printJson(report, written);
    } else {
        printText(report, written);
    }
    return report.found ? 1 : 0;
}

void FuzzCommand::printText(const FuzzRunReport& report, const std::string& reproducer) const {
    std::printf("%lld sequences, %lld actions in %s s (%s actions/s); memory %s\n",
                static_cast<long long>(report.sequences), static_cast<long long>(report.actions),
                fixed(report.seconds, 2).c_str(), fixed(actionsPerSecond(report), 0).c_str(),
                report.memory.empty()        ? "not known (no batch ended with an answer)"
                : report.memory == "watched" ? "watched"
                                             : ("not watched: " + report.memory).c_str());
    if (!report.found) {
        std::printf("nothing found\n");
        return;
    }
    const FuzzRunReport::Found& found = *report.found;
    const FuzzFinding& finding = found.shrunk.finding;
    std::printf("found %s in sequence %llu (%zu steps) %s\n", findingKindName(found.finding.kind),
                static_cast<unsigned long long>(found.number), found.sequence.steps.size(),
                escapedText(stepWords(found.finding, found.sequence)).c_str());
    if (found.shrunk.reproduced) {
        std::printf("shrunk to %zu %s in %d trials:\n", found.shrunk.sequence.steps.size(),
                    found.shrunk.sequence.steps.size() == 1 ? "step" : "steps", found.shrunk.trials);
    } else {
        std::printf("the failure did not come back when the sequence was played alone (it may depend on timing): "
                    "the unshrunk sequence of %zu steps is kept:\n",
                    found.sequence.steps.size());
    }
    int number = 0;
    for (const std::string& step : stepLines(found.shrunk.sequence, report.pins)) {
        std::printf("  %d. %s\n", ++number, escapedText(step).c_str());
    }
    std::printf("  -> %s %s: %s\n", findingKindName(finding.kind),
                escapedText(stepWords(finding, found.shrunk.sequence)).c_str(), escapedText(finding.text).c_str());
    if (!reproducer.empty()) {
        std::printf("reproducer: %s (zintrel-host replay %s)\n", escapedText(reproducer).c_str(),
                    escapedText(reproducer).c_str());
    }
}

void FuzzCommand::printJson(const FuzzRunReport& report, const std::string& reproducer) const {
    nlohmann::ordered_json document;
    document["library"] = path;
    document["module"] = options.common.module.value_or(0);
    document["seed"] = seed;
    document["jobs"] = jobs;
    document["sequences"] = report.sequences;
    document["actions"] = report.actions;
    document["seconds"] = report.seconds;
    document["actionsPerSecond"] = actionsPerSecond(report);
    document["memory"] = report.memory;
    if (!report.error.empty()) {
        document["error"] = report.error;
    }
    if (report.found) {
        const FuzzRunReport::Found& found = *report.found;
        nlohmann::ordered_json finding;
        finding["kind"] = findingKindName(found.shrunk.finding.kind);
        finding["sequence"] = found.number;
        finding["generatedSteps"] = found.sequence.steps.size();
        finding["reproduced"] = found.shrunk.reproduced;
        finding["trials"] = found.shrunk.trials;
        finding["steps"] = stepLines(found.shrunk.sequence, report.pins);
        finding["step"] = found.shrunk.finding.step + 1;
        finding["action"] = found.shrunk.finding.action;
        finding["text"] = found.shrunk.finding.text;
        finding["reproducer"] = reproducer;
        document["findings"] = nlohmann::ordered_json::array({finding});
    } else {
        document["findings"] = nlohmann::ordered_json::array();
    }
    document["version"] = CommandLine::toolVersion();
    std::printf("%s\n", jsonText(document).c_str());
}

} // namespace zintrel::host
