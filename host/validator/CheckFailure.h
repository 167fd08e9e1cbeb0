#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zintrel::host {

// Thrown by a check that found the library breaking the rule it proves: what
// was looked at, what the rule expects, and what the library did.
class CheckFailure : public std::runtime_error {
public:
    CheckFailure(const std::string& what, std::string expected, std::string got)
        : std::runtime_error(what), expectedText(std::move(expected)), gotText(std::move(got)) {}

    const std::string& expected() const noexcept { return expectedText; }
    const std::string& got() const noexcept { return gotText; }

private:
    std::string expectedText;
    std::string gotText;
};

[[noreturn]] inline void fail(const std::string& what, std::string expected, std::string got) {
    throw CheckFailure(what, std::move(expected), std::move(got));
}

inline void expectTrue(bool holds, const std::string& what, const std::string& expected, const std::string& got) {
    if (!holds) {
        fail(what, expected, got);
    }
}

inline void expectEqual(const std::string& what, std::int64_t expected, std::int64_t got) {
    if (expected != got) {
        fail(what, std::to_string(expected), std::to_string(got));
    }
}

} // namespace zintrel::host
