#pragma once

#include <optional>
#include <string>

namespace zintrel::host {

enum class CheckOutcome { pass, fail, crash, timeout };

const char* outcomeName(CheckOutcome outcome) noexcept; // "PASS", "FAIL", "CRASH", "TIMEOUT"

// How one check ended. A failure says what was expected and what came.
struct CheckResult {
    std::string name;
    CheckOutcome outcome = CheckOutcome::fail;
    std::string message;  // a pass: what was measured; otherwise what went wrong
    std::string expected; // a failure's expectation, when it has one
    std::string got;      // and what the library did instead
    double milliseconds = 0.0;

    bool passed() const noexcept { return outcome == CheckOutcome::pass; }

    // One line of text between a child process and the validator: the marker,
    // then the fields separated by tabs, each with tabs, line ends and
    // backslashes escaped.
    std::string encode() const;
    // Finds the marked line in a child's output.
    static std::optional<CheckResult> decode(const std::string& output);
};

} // namespace zintrel::host
