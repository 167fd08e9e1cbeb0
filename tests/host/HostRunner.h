#pragma once

#include "host/ProgramRun.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace zintrel::test {

// A check's time limit (`--timeout`) for runs whose outcome must not depend on
// the machine's speed: far above what any check needs on a busy machine.
// Only a test of the time limit itself gives a short one.
constexpr const char* generousTimeout = "90";

// Whether a crash line gives the fault's place: a crash handler in the
// child records it, except in the sanitizer build, which leaves the
// sanitizer's own handlers in place; they record nothing and print their
// report instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool faultsRecorded = false;
#else
constexpr bool faultsRecorded = true;
#endif
// How a crash line begins for a write through a null pointer.
#if defined(_WIN32)
constexpr const char* accessViolation = "exception 0xC0000005 (access violation) at ";
#else
constexpr const char* accessViolation = "signal 11 (Segmentation fault) at ";
#endif

// The first of `words` that `line` does not hold in their order, or "".
std::string missingWord(const std::string& line, const std::vector<std::string>& words);

// zintrel-host as the tests run it, and the libraries they point it at.
ProgramRun runHost(const std::vector<std::string>& arguments, const RunPlace& place = {});
std::string hostProgram();
std::string fixtureLibrary(const std::string& name);
std::string builtLibrary();

// The one JSON document a run printed on standard output, its keys in the
// order printed. A test that reads it fails when the output is not one JSON
// document (the answer is then null).
nlohmann::ordered_json documentOf(const ProgramRun& run);
// The entry of a `check --json` document's "checks" named `name`; null, and a
// failure, when there is none.
nlohmann::ordered_json checkEntry(const nlohmann::ordered_json& document, const std::string& name);

// The outcome of every check `zintrel-host check` reported, by name, and its
// closing line. A per-module check's lines for modules after the first are
// named "name@index". A line wrapped to the report's width is read joined.
struct CheckOutput {
    std::map<std::string, std::string> outcomes; // name -> PASS, FAIL, CRASH, TIMEOUT or SKIP
    std::map<std::string, std::string> lines;    // name -> the whole line
    std::map<std::string, double> seconds;       // name -> the time the line gives; -1 when it gives none
    std::string summary;                         // "N passed, M failed, K skipped"
    double totalSeconds = -1.0;                  // the time the closing line gives
    int announced = -1;                          // the number of checks the opening line announced
    std::string opening;                         // that line, joined

    static CheckOutput of(const ProgramRun& run);
    std::vector<std::string> notPassed() const; // failed, crashed or timed out
    std::vector<std::string> skipped() const;
};

// The checks a sound module that posts nothing (request 19) has nothing to
// test with: skipped, and said so.
inline const std::vector<std::string> skippedWhenNothingIsPosted = {"events.posted-calls"};

// Expects of a `check` run that every check it announced passed but
// `skipped` (sorted), which were skipped, and it ended with status 0.
void expectEveryCheckPassed(const ProgramRun& run, const std::vector<std::string>& skipped = {});

} // namespace zintrel::test
