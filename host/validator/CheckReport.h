#pragma once

#include "host/validator/CheckResult.h"
#include "host/validator/CheckSuite.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::host {

// The results of one `check` run, told three ways: a line per check and a
// closing count as text, one JSON document, and a JUnit XML file.
class CheckReport {
public:
    // The text report's width: every line fits it, details wrapping below
    // the column where they begin.
    static constexpr std::size_t width = 100;

    CheckReport(std::string libraryPath, std::uint64_t seed) : libraryPath(std::move(libraryPath)), seed(seed) {}

    // What the reports say of the run beyond the checks: the tool's version,
    // and the options beyond the seed, check and module that a failure's
    // reproducing command needs (a timeout other than the default: " --timeout 3").
    void describeRun(std::string version, std::string reproducingOptions);
    void add(const Check& check, CheckResult result);
    // The whole run's time, from the first check to the last.
    void setTotalMilliseconds(double milliseconds) noexcept { totalMilliseconds = milliseconds; }

    // "PASS  name  0.21 s  what was measured (or what the check proves)",
    // "SKIP  name  0.01 s  why nothing could be tested", or
    // "FAIL  name  0.30 s  what: expected ..., got ..." with the options that
    // reproduce it. A per-module check's line names the module after the
    // time: "PASS  name  0.21 s  module 1 \"Echo\": ...". With `colour`, the
    // outcome is coloured for a terminal.
    std::string line(const Check& check, const CheckResult& result, bool colour = false) const;
    // "N passed, M failed, K skipped in 12.34 s"
    std::string summary() const;
    std::string json() const;
    std::string junitXml() const;

    int passed() const noexcept;
    int failed() const noexcept; // failed, crashed or timed out
    int skipped() const noexcept;
    // The library passed: nothing failed, crashed or timed out, and at least
    // one check tested something.
    bool passedOverall() const noexcept { return failed() == 0 && passed() > 0; }

    // `text` broken into lines of at most `width` characters, at spaces where
    // it can be; every line after the first indented by `indent` spaces.
    static std::string wrapped(const std::string& text, std::size_t indent);

private:
    struct Entry {
        std::string proves;
        std::int32_t module; // -1 for a library-wide check
        std::string moduleName;
        CheckResult result;
    };

    // "--seed N --only 'name' --module M", and the run's own options.
    std::string reproducingOptions(const std::string& name, std::int32_t module) const;
    std::string reproducingCommand(const std::string& name, std::int32_t module) const;
    int counting(bool (CheckResult::*holds)() const noexcept) const noexcept;

    std::string libraryPath;
    std::uint64_t seed;
    std::string toolVersion;
    std::string runOptions;
    double totalMilliseconds = 0.0;
    std::vector<Entry> entries;
};

} // namespace zintrel::host
