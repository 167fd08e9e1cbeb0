#pragma once

#include "host/cli/CommonOptions.h"
#include "host/validator/NamePattern.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

class CheckReport;
class CheckRunner;
class CommandLine;
struct Check;
struct CheckResult;

// What `check` is told, as CommandLine read it.
struct CheckOptions {
    CommonOptions common;
    // --list-checks: print each check's name and what it proves, and end.
    bool listChecks = false;
    // --json: the report as one JSON document.
    bool json = false;
    // --junit-xml FILE: the results written there too, as JUnit XML.
    std::optional<std::string> junitXml;
    // --only and --exclude PATTERNS: the checks chosen by name.
    std::optional<NamePattern> only;
    std::optional<NamePattern> exclude;
    // --seed N: where every random choice comes from; drawn afresh when not
    // given.
    std::optional<std::uint64_t> seed;
};

// `zintrel-host check PATH`: runs the check suite against a library and
// reports a line per check and "N passed, M failed". Exit status 0 only when
// every check passed; 1 when any did not, or when nothing could be tested (no
// path, no file, no exports); 2 for a command line it cannot use.
// `zintrel-host check --help` explains each option.
class CheckCommand {
public:
    static constexpr double defaultTimeoutSeconds = 10.0;

    explicit CheckCommand(const CommandLine& line) noexcept;
    int run();

private:
    // --module N past the modules the library lists: one line, and exit
    // status 2.
    int refuseModule(std::size_t listedCount) const;
    // The checks chosen, each per-module one for each module listed.
    std::vector<Check> plannedChecks(const CheckResult& listed) const;
    bool chosen(const Check& check) const;
    // The run's first line, and what the report says of how it ran.
    void describeRun(CheckReport& report, std::size_t checkCount, std::uint64_t seed) const;
    // Runs each planned check and adds its result to `report`, printing its
    // line unless the report is JSON; load.exports and modules.list, which
    // ran first, are reported as they came.
    void runChecks(CheckRunner& runner, const std::vector<Check>& planned, const CheckResult& loaded,
                   const CheckResult& listed, CheckReport& report) const;
    // The run's time, and the report as JSON or the closing line.
    void printReport(CheckReport& report, std::chrono::steady_clock::time_point runStart) const;
    // --junit-xml's file; false when it cannot be written.
    bool writeJunitXml(const CheckReport& report) const;
    // Nothing could be tested: one line says why, and the exit status is 1.
    int untestable(const std::string& reason) const;

    const CommandLine& line;
    const CheckOptions& options;
    // The file named is the file checked: every check loads it by this path.
    std::string path;
};

} // namespace zintrel::host
