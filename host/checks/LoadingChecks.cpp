// Loading: the file loads as a host loads it, and keeps doing so.

#include "host/CheckFailure.h"
#include "host/CheckSuite.h"

#include <chrono>
#include <cstdio>

namespace zintrel::host {

namespace {

// The description of load.repeat spells this number out, so the two must change together.
constexpr int repeatedLoads = 20;

// steady_clock never runs backwards, so an adjustment of the system time cannot distort the
// measured span.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string milliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

void loadsWithBothExports(CheckContext& context) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto library = LoadedLibrary::load(context.libraryPath(), error);
    // Measured before the result is examined, so the time covers the load alone.
    const double took = millisecondsSince(start);
    if (!library) {
        fail(error, "the library loads and exports getModuleProperties and makeModule", "no");
    }
    context.note("loaded and both exports resolved in " + milliseconds(took));
}

void loadsAndUnloadsRepeatedly(CheckContext& context) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 1; round <= repeatedLoads; ++round) {
        std::string error;
        // The handle lives for one round only: it is destroyed at the closing brace, before the
        // next load starts, so loads never overlap.
        const auto library = LoadedLibrary::load(context.libraryPath(), error);
        if (!library) {
            // The message carries the round, as in "load 7 of 20", because a failure after the
            // first round points to something left behind by earlier ones.
            fail("load " + std::to_string(round) + " of " + std::to_string(repeatedLoads) + ": " + error,
                 "every load succeeds", "this one failed");
        }
    }
    context.note(std::to_string(repeatedLoads) + " loads and unloads in " + milliseconds(millisecondsSince(start)));
}

} // namespace

void addLoadingChecks(std::vector<Check>& checks) {
    checks.push_back(libraryCheck("load.exports", "the library loads and both exports resolve by name", &loadsWithBothExports));
    checks.push_back(libraryCheck("load.repeat", "the library loads and unloads 20 times in a row", &loadsAndUnloadsRepeatedly));
}

} // namespace zintrel::host
