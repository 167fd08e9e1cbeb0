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
    CheckReport(std::string libraryPath, std::uint64_t seed) : libraryPath(std::move(libraryPath)), seed(seed) {}

    void add(const Check& check, CheckResult result);

    // "PASS  name  what was measured (or what the check proves)",
    // "SKIP  name  why nothing could be tested", or
    // "FAIL  name  what: expected ..., got ..." with the options that
    // reproduce it. A per-module check's line names the module after the
    // check: "PASS  name  module 1 \"Echo\": ...".
    std::string line(const Check& check, const CheckResult& result) const;
    std::string summary() const; // "N passed, M failed, K skipped"
    std::string json() const;
    std::string junitXml() const;

    int passed() const noexcept;
    int failed() const noexcept; // failed, crashed or timed out
    int skipped() const noexcept;
    // The library passed: nothing failed, crashed or timed out, and at least
    // one check tested something.
    bool passedOverall() const noexcept { return failed() == 0 && passed() > 0; }

private:
    struct Entry {
        std::string proves;
        std::int32_t module; // -1 for a library-wide check
        std::string moduleName;
        CheckResult result;
    };

    std::string reproduce(const CheckResult& result) const;
    int counting(bool (CheckResult::*holds)() const noexcept) const noexcept;

    std::string libraryPath;
    std::uint64_t seed;
    std::vector<Entry> entries;
};

} // namespace zintrel::host
