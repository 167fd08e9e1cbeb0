#include "host/cli/CheckCommand.h"

#include "host/validator/CheckReport.h"
#include "host/validator/CheckRunner.h"
#include "host/validator/CheckSuite.h"
#include "host/isolation/ChildProcess.h"
#include "host/validator/JsonText.h"
#include "host/validator/NamePattern.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextConversion.h"
#include "host/cli/Terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace zintrel::host {

namespace {

constexpr const char* loadingCheck = "load.exports";
constexpr const char* listingCheck = "modules.list";

// A value the command cannot use: one line, and exit status 2.
int refuse(const std::string& problem) {
    std::fprintf(stderr, "zintrel-host: check: %s\n", problem.c_str());
    return 2;
}

std::optional<std::uint64_t> parseSeed(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return std::nullopt;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::uint64_t freshSeed() {
    const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return (now ^ (now >> 29)) % 1000000000u;
}

std::optional<NamePattern> patternFrom(const std::optional<std::string>& text) {
    return text ? std::optional<NamePattern>(std::in_place, *text) : std::nullopt;
}

// Nothing could be tested: one line says why, and the exit status is 1.
int untestable(const std::string& reason, const std::string& path, bool asJson) {
    std::fprintf(stderr, "zintrel-host: %s\n", reason.c_str());
    if (asJson) {
        const nlohmann::ordered_json json = {
            {"library", path}, {"error", reason},   {"passed", 0},
            {"failed", 0},    {"skipped", 0},     {"version", CommandLine::toolVersion()}};
        std::printf("%s\n", jsonText(json).c_str());
    }
    return 1;
}

// A per-module check when the library's modules could not be listed: it
// had no module to test.
CheckResult withoutModules(const Check& check, const CheckResult& listed) {
    const char* how = listed.outcome == CheckOutcome::crash     ? "crashed"
                      : listed.outcome == CheckOutcome::timeout ? "timed out"
                                                                : "failed";
    CheckResult result;
    result.name = check.name;
    result.outcome = CheckOutcome::skip;
    result.message = std::string("no module to test, as ") + listingCheck + " " + how + ": " + listed.message +
                     (listed.got.empty() ? "" : ": got " + listed.got);
    return result;
}

// Every check's name and what it proves, one a line.
int listChecks() {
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
                           (check.perModule ? " (" + check.moduleLabel() + ")" : "") + " ...";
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

int CheckCommand::run() {
    if (line.has("--list-checks")) {
        return listChecks();
    }
    const auto runStart = std::chrono::steady_clock::now();
    std::uint64_t seed = freshSeed();
    if (const auto text = line.value("--seed")) {
        const auto parsed = parseSeed(*text);
        if (!parsed) {
            return refuse("--seed needs a whole number");
        }
        seed = *parsed;
    }
    double timeout = defaultTimeoutSeconds;
    if (const auto text = line.value("--timeout")) {
        const auto seconds = CommandLine::numberFrom(*text);
        if (!seconds || !(*seconds > 0.0) || *seconds > 86400.0) {
            return refuse("--timeout needs a number of seconds above 0");
        }
        timeout = *seconds;
    }
    std::optional<std::int32_t> onlyModule;
    if (const auto text = line.value("--module")) {
        if (!(onlyModule = CommandLine::moduleIndexFrom(*text))) {
            return refuse("--module needs a module index, 0 or more");
        }
    }
    const auto only = patternFrom(line.value("--only"));
    const auto exclude = patternFrom(line.value("--exclude"));
    const bool asJson = line.has("--json");
    // The file named is the file checked: every check loads it by this path.
    const std::string path = LoadedLibrary::absolutePath(line.path());
    if (path.empty()) {
        return untestable("no library path given", path, asJson);
    }

    const RunSettings settings{path, seed, timeout, line.has("--in-process")};
    CheckRunner runner(settings);
    // Loading comes first: a library that does not load, or lacks an export,
    // leaves nothing to test.
    const Check& loading = *CheckSuite::find(loadingCheck);
    const CheckResult loaded = runner.run(loading);
    if (!loaded.passed()) {
        // A refusal names the file already; a crash or a hang says only how.
        const bool ended = loaded.outcome == CheckOutcome::crash || loaded.outcome == CheckOutcome::timeout;
        return untestable(ended ? path + ": loading the library: " + loaded.message : loaded.message, path, asJson);
    }

    // The library's modules come next, listed in a process of their own like
    // every check: each per-module check runs once for each of them.
    const Check& listing = *CheckSuite::find(listingCheck);
    const CheckResult listed = runner.run(listing);
    const auto chosen = [&](const Check& check) {
        return (!only || only->matches(check.name)) && (!exclude || !exclude->matches(check.name));
    };
    std::vector<Check> planned;
    for (const Check& check : CheckSuite::all()) {
        if (!check.perModule && chosen(check)) {
            planned.push_back(check);
        }
    }
    if (listed.passed() && onlyModule && static_cast<std::size_t>(*onlyModule) >= listed.modules.size()) {
        std::fprintf(stderr, "zintrel-host: check: --module %d: the library lists %zu module%s\n", *onlyModule,
                     listed.modules.size(), listed.modules.size() == 1 ? "" : "s");
        return 2;
    }
    if (listed.passed()) {
        for (std::size_t module = 0; module < listed.modules.size(); ++module) {
            if (onlyModule && static_cast<std::size_t>(*onlyModule) != module) {
                continue;
            }
            for (const Check& check : CheckSuite::all()) {
                if (check.perModule && chosen(check)) {
                    planned.push_back(check.forModule(static_cast<std::int32_t>(module), listed.modules[module]));
                }
            }
        }
    } else {
        // Without the list no module can be checked: its failure is reported
        // whatever was chosen, and each per-module check is a skip that says
        // why, never a line left out.
        if (!chosen(listing)) {
            planned.insert(planned.begin(), listing);
        }
        for (const Check& check : CheckSuite::all()) {
            if (check.perModule && chosen(check)) {
                planned.push_back(check);
            }
        }
    }
    if (planned.empty()) {
        return untestable("no check matches the --only and --exclude given", path, asJson);
    }

    CheckReport report(path, seed);
    char timeoutOption[48] = "";
    if (timeout != defaultTimeoutSeconds) {
        std::snprintf(timeoutOption, sizeof timeoutOption, " --timeout %g", timeout);
    }
    report.describeRun(CommandLine::toolVersion(), timeoutOption);
    if (!asJson) {
        char opening[96];
        std::snprintf(opening, sizeof opening, ": %zu checks, seed %llu, %s, timeout %g s each", planned.size(),
                      static_cast<unsigned long long>(seed),
                      settings.inProcess ? "in this process" : "each in a process of its own", timeout);
        std::printf("%s\n", CheckReport::wrapped("zintrel-host check " + path + opening, 2).c_str());
        std::fflush(stdout);
    }
    const ProgressLine progress(!asJson && Terminal::standardOutputIsTerminal());
    const bool colour = !asJson && Terminal::colourWanted();
    for (std::size_t at = 0; at < planned.size(); ++at) {
        const Check& check = planned[at];
        progress.running(check, at + 1, planned.size());
        const CheckResult result = check.name == loadingCheck            ? loaded
                                   : check.name == listingCheck          ? listed
                                   : check.perModule && check.module < 0 ? withoutModules(check, listed)
                                                                         : runner.run(check);
        progress.done();
        if (!asJson) {
            std::printf("%s\n", report.line(check, result, colour).c_str());
            std::fflush(stdout);
        }
        report.add(check, result);
    }
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - runStart).count();
    report.setTotalMilliseconds(static_cast<double>(static_cast<long long>(took * 1000.0 + 0.5)) / 1000.0);
    if (asJson) {
        std::printf("%s\n", report.json().c_str());
    } else {
        std::printf("%s\n", report.summary().c_str());
    }
    if (const auto file = line.value("--junit-xml")) {
        std::ofstream out(pathFromNarrow(*file), std::ios::binary);
        out << report.junitXml();
        if (!out) {
            std::fprintf(stderr, "zintrel-host: cannot write %s\n", file->c_str());
            return 1;
        }
    }
    return report.passedOverall() ? 0 : 1;
}

} // namespace zintrel::host
