#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// A skipped check tested nothing: its precondition was missing (no pin of the
// kind it drives, allocations that cannot be watched here).
enum class CheckOutcome { pass, fail, crash, timeout, skip };

const char* outcomeName(CheckOutcome outcome) noexcept; // "PASS", "FAIL", "CRASH", "TIMEOUT", "SKIP"

// How one check ended. A failure says what was expected and what came.
struct CheckResult {
    std::string name;
    CheckOutcome outcome = CheckOutcome::fail;
    std::string message;  // a pass: what was measured; a skip: why; otherwise what went wrong
    std::string expected; // a failure's expectation, when it has one
    std::string got;      // and what the library did instead
    double milliseconds = 0.0;
    // The names of the library's modules, by index, from the check that
    // enumerates them; empty for every other check.
    std::vector<std::string> modules;
    // What the library printed while the check ran, as the validator caught
    // it: the first bytes, made printable, and how many there were in all.
    // The validator's own, not carried between the processes.
    std::string output;
    std::uint64_t outputBytes = 0;

    bool passed() const noexcept { return outcome == CheckOutcome::pass; }
    bool skipped() const noexcept { return outcome == CheckOutcome::skip; }
    // Failed, crashed or timed out.
    bool broke() const noexcept { return !passed() && !skipped(); }
};

// A result as it travels from a check's child to the validator: its name,
// outcome, message, expectation, what came and the module names; the time
// and the output are the validator's own. `checkResultFrom` answers nothing
// for a document that is not such a result.
nlohmann::json carriedResult(const CheckResult& result);
std::optional<CheckResult> checkResultFrom(const nlohmann::json& document);

} // namespace zintrel::host
