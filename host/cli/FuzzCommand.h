#pragma once

#include "host/cli/CommonOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zintrel::host {

class CommandLine;
struct FuzzFinding;
struct FuzzRunReport;
struct FuzzSequence;

// Where a finding came, in a report's words: "at step 3 (pinChange)", "after
// the last step, once every instance had ended".
std::string stepWords(const FuzzFinding& finding, const FuzzSequence& sequence);

// What `fuzz` is told, as CommandLine read it.
struct FuzzOptions {
    CommonOptions common;
    // --seconds N: how long the search runs, shrinking left out.
    double seconds = 60.0;
    // --seed S: the run's seed; drawn afresh and printed when not given.
    std::optional<std::uint64_t> seed;
    // --jobs N: children at once; the number of CPUs when not given.
    std::optional<int> jobs;
    // --json: the report as one JSON document.
    bool json = false;
    // --out DIR: where the reproducer goes (the working folder by default).
    std::string out = ".";
};

// `zintrel-host fuzz PATH`: plays random legal host sequences on one module
// in batches, each in a sandboxed child, until the time is up or something
// is found; a finding is shrunk in children and written as a reproducer.
// Exit status 0 when nothing was found, 1 when something was (or nothing
// could be fuzzed), 2 for a command line it cannot use.
class FuzzCommand {
public:
    static constexpr double defaultTimeoutSeconds = 10.0;

    explicit FuzzCommand(const CommandLine& line) noexcept;
    int run();

private:
    void printText(const FuzzRunReport& report, const std::string& reproducer) const;
    void printJson(const FuzzRunReport& report, const std::string& reproducer) const;

    const CommandLine& line;
    const FuzzOptions& options;
    std::string path;
    std::uint64_t seed = 0;
    int jobs = 1;
};

} // namespace zintrel::host
