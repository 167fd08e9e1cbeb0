#include "host/cli/CheckCommand.h"

#include "host/cli/CommandLine.h"
#include "host/ReportText.h"
#include "host/validator/CheckReport.h"
#include "host/validator/CheckRunner.h"
#include "host/validator/CheckSuite.h"
#include "host/validator/JsonText.h"
#include "host/validator/NamePattern.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextConversion.h"
#include "host/cli/Terminal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace zintrel::host {

namespace {

// Both names must exist in the suite: run() dereferences what CheckSuite::find answers for them.
constexpr const char* loadingCheck = "load.exports";
constexpr const char* listingCheck = "modules.list";

// Folds the clock's higher bits into the lower ones and keeps a remainder of 0 to 999999999. That
// is nine digits at most, so parseSeed accepts a drawn seed when it is typed back as --seed.
std::uint64_t freshSeed() {
    const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return (now ^ (now >> 29)) % 1000000000u;
}

// A per-module check when the library's modules could not be listed: it
// had no module to test.
CheckResult withoutModules(const Check& check, const CheckResult& listed) {
    // Any outcome but a crash or a timeout reads as "failed"; run() plans checks without a module
    // only after a listing that did not pass.
    const char* how = listed.outcome == CheckOutcome::crash     ? "crashed"
                      : listed.outcome == CheckOutcome::timeout ? "timed out"
                                                                : "failed";
    CheckResult result;
    result.name = check.name;
    result.outcome = CheckOutcome::skip;
    // A listing that timed out with message M and got text G gives "no module to test, as
    // modules.list timed out: M: got G"; without a got text it ends after M.
    result.message = std::string("no module to test, as ") + listingCheck + " " + how + ": " + listed.message +
                     (listed.got.empty() ? "" : ": got " + listed.got);
    return result;
}

// Every check's name and what it proves, one a line.
int listChecks() {
    // The longest name has to be known before the first line is printed, as every name is padded
    // to it.
    std::size_t widest = 0;
    for (const Check& check : CheckSuite::all()) {
        widest = std::max(widest, check.name.size());
    }
    for (const Check& check : CheckSuite::all()) {
        std::printf("%-*s  %s%s\n", static_cast<int>(widest), check.name.c_str(),
                    check.perModule ? "for each module: " : "", check.proves.c_str());
    }
    return 0;
}

// On a terminal, while a check runs: which one, and how far the run is.
class ProgressLine {
public:
    explicit ProgressLine(bool shown) : shown(shown) {}

    void running(const Check& check, std::size_t number, std::size_t count) const {
        if (!shown) {
            return;
        }
        std::string text = "[" + std::to_string(number) + "/" + std::to_string(count) + "] " + check.name +
                           (check.perModule ? " (" + escapedText(check.moduleLabel()) + ")" : "") + " ...";
        if (text.size() >= CheckReport::width) {
            text.resize(CheckReport::width - 1);
        }
        std::printf("\r%s", text.c_str());
        std::fflush(stdout);
    }
    // Clears the line for the check's result.
    void done() const {
        if (shown) {
            std::printf("\r\033[K");
        }
    }

private:
    bool shown;
};

} // namespace

CheckCommand::CheckCommand(const CommandLine& line) noexcept
    : line(line), options(line.check()), path(LoadedLibrary::absolutePath(line.path())) {}

int CheckCommand::run() {
    if (options.listChecks) {
        return listChecks();
    }
    const auto runStart = std::chrono::steady_clock::now();
    const std::uint64_t seed = options.seed ? *options.seed : freshSeed();
    if (path.empty()) {
        return untestable("no library path given");
    }
    const RunSettings settings{path, seed, options.common.timeoutSeconds, options.common.inProcess};
    CheckRunner runner(settings);
    // Loading comes first: a library that does not load, or lacks an export,
    // leaves nothing to test.
    const CheckResult loaded = runner.run(*CheckSuite::find(loadingCheck));
    if (!loaded.passed()) {
        // A refusal names the file already; a crash or a hang says only how.
        const bool ended = loaded.outcome == CheckOutcome::crash || loaded.outcome == CheckOutcome::timeout;
        return untestable(ended ? path + ": loading the library: " + loaded.message : loaded.message);
    }
    // The library's modules come next, listed in a process of their own like
    // every check: each per-module check runs once for each of them.
    const CheckResult listed = runner.run(*CheckSuite::find(listingCheck));
    if (listed.passed() && options.common.module &&
        static_cast<std::size_t>(*options.common.module) >= listed.modules.size()) {
        return refuseModule(listed.modules.size());
    }
    const std::vector<Check> planned = plannedChecks(listed);
    if (planned.empty()) {
        return untestable("no check matches the --only and --exclude given");
    }
    CheckReport report(path, seed);
    describeRun(report, planned.size(), seed);
    runChecks(runner, planned, loaded, listed, report);
    printReport(report, runStart);
    if (options.junitXml && !writeJunitXml(report)) {
        return 1;
    }
    return report.passedOverall() ? 0 : 1;
}

int CheckCommand::refuseModule(std::size_t listedCount) const {
    std::fprintf(stderr, "zintrel-host: check: --module %d: the library lists %zu module%s\n", *options.common.module,
                 listedCount, listedCount == 1 ? "" : "s");
    return 2;
}

bool CheckCommand::chosen(const Check& check) const {
    return (!options.only || options.only->matches(check.name)) &&
           (!options.exclude || !options.exclude->matches(check.name));
}

std::vector<Check> CheckCommand::plannedChecks(const CheckResult& listed) const {
    std::vector<Check> planned;
    for (const Check& check : CheckSuite::all()) {
        if (!check.perModule && chosen(check)) {
            planned.push_back(check);
        }
    }
    if (!listed.passed()) {
        // Without the list no module can be checked: its failure is reported
        // whatever was chosen, and each per-module check is a skip that says
        // why, never a line left out.
        if (!chosen(*CheckSuite::find(listingCheck))) {
            planned.insert(planned.begin(), *CheckSuite::find(listingCheck));
        }
        for (const Check& check : CheckSuite::all()) {
            if (check.perModule && chosen(check)) {
                planned.push_back(check);
            }
        }
        return planned;
    }
    for (std::size_t module = 0; module < listed.modules.size(); ++module) {
        if (options.common.module && static_cast<std::size_t>(*options.common.module) != module) {
            continue;
        }
        for (const Check& check : CheckSuite::all()) {
            if (check.perModule && chosen(check)) {
                planned.push_back(check.forModule(static_cast<std::int32_t>(module), listed.modules[module]));
            }
        }
    }
    return planned;
}

void CheckCommand::describeRun(CheckReport& report, std::size_t checkCount, std::uint64_t seed) const {
    const double timeout = options.common.timeoutSeconds;
    char timeoutOption[48] = "";
    if (timeout != defaultTimeoutSeconds) {
        std::snprintf(timeoutOption, sizeof timeoutOption, " --timeout %g", timeout);
    }
    report.describeRun(CommandLine::toolVersion(), timeoutOption);
    if (options.json) {
        return;
    }
    char opening[96];
    std::snprintf(opening, sizeof opening, ": %zu checks, seed %llu, %s, timeout %g s each", checkCount,
                  static_cast<unsigned long long>(seed),
                  options.common.inProcess ? "in this process" : "each in a process of its own", timeout);
    std::printf("%s\n", CheckReport::wrapped("zintrel-host check " + escapedText(path) + opening, 2).c_str());
    std::fflush(stdout);
}

void CheckCommand::runChecks(CheckRunner& runner, const std::vector<Check>& planned, const CheckResult& loaded,
                             const CheckResult& listed, CheckReport& report) const {
    const ProgressLine progress(!options.json && Terminal::standardOutputIsTerminal());
    const bool colour = !options.json && Terminal::colourWanted();
    for (std::size_t at = 0; at < planned.size(); ++at) {
        const Check& check = planned[at];
        progress.running(check, at + 1, planned.size());
        const CheckResult result = check.name == loadingCheck            ? loaded
                                   : check.name == listingCheck          ? listed
                                   : check.perModule && check.module < 0 ? withoutModules(check, listed)
                                                                         : runner.run(check);
        progress.done();
        if (!options.json) {
            std::printf("%s\n", report.line(check, result, colour).c_str());
            std::fflush(stdout);
        }
        report.add(check, result);
    }
}

void CheckCommand::printReport(CheckReport& report, std::chrono::steady_clock::time_point runStart) const {
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - runStart).count();
    report.setTotalMilliseconds(static_cast<double>(std::llround(took * 1000.0)) / 1000.0);
    std::printf("%s\n", options.json ? report.json().c_str() : report.summary().c_str());
}

bool CheckCommand::writeJunitXml(const CheckReport& report) const {
    std::ofstream out(pathFromNarrow(*options.junitXml), std::ios::binary);
    out << report.junitXml();
    if (!out) {
        std::fprintf(stderr, "zintrel-host: cannot write %s\n", escapedText(*options.junitXml).c_str());
        return false;
    }
    return true;
}

int CheckCommand::untestable(const std::string& reason) const {
    std::fprintf(stderr, "zintrel-host: %s\n", escapedText(reason).c_str());
    if (options.json) {
        const nlohmann::ordered_json json = {{"library", path}, {"error", reason},
                                             {"passed", 0},     {"failed", 0},
                                             {"skipped", 0},    {"version", CommandLine::toolVersion()}};
        std::printf("%s\n", jsonText(json).c_str());
    }
    return 1;
}

} // namespace zintrel::host
