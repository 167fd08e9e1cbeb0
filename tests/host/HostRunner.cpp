/*
 * Starts the host program for the tests and turns what it printed into values they can assert on.
 * runHost gives a ProgramRun; documentOf parses its standard output as JSON and checkEntry looks
 * up one check in that document, while CheckOutput::of reads the text report of a check run
 * instead. expectEveryCheckPassed builds on CheckOutput and holds the opening line, the lines of
 * the checks, the closing line and the exit status against each other. A failed JSON lookup
 * records a test failure and returns null, so the calling test goes on.
 */
#include "host/HostRunner.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace zintrel::test {

// The search resumes just behind the word found last, so the words must follow in order without
// overlapping: for the line "a b", the words b, a give "a" back, since no a follows the b.
std::string missingWord(const std::string& line, const std::vector<std::string>& words) {
    std::size_t from = 0;
    for (const std::string& word : words) {
        const std::size_t at = line.find(word, from);
        if (at == std::string::npos) {
            return word;
        }
        from = at + word.size();
    }
    return "";
}

ProgramRun runHost(const std::vector<std::string>& arguments, const RunPlace& place) {
    return ProgramRun::of(ZINTREL_HOST_PROGRAM, arguments, place);
}

std::string hostProgram() { return ZINTREL_HOST_PROGRAM; }

std::string fixtureLibrary(const std::string& name) {
    return std::string(ZINTREL_FIXTURE_DIRECTORY) + "/fixture-" + name + ZINTREL_LIBRARY_SUFFIX;
}

std::string builtLibrary() { return ZINTREL_LIBRARY_PATH; }

nlohmann::ordered_json documentOf(const ProgramRun& run) {
    // The false turns exceptions off: bad text yields a discarded value, which is tested next.
    auto document = nlohmann::ordered_json::parse(run.out, nullptr, false);
    if (document.is_discarded()) {
        ADD_FAILURE() << "not one JSON document: " << run.out.substr(0, 2000);
        return nullptr;
    }
    return document;
}

nlohmann::ordered_json checkEntry(const nlohmann::ordered_json& document, const std::string& name) {
    if (document.is_object() && document.contains("checks")) {
        for (const auto& check : document["checks"]) {
            if (check.value("name", "") == name) {
                return check;
            }
        }
    }
    ADD_FAILURE() << "no check named " << name << " in " << document.dump().substr(0, 2000);
    return nullptr;
}

CheckOutput CheckOutput::of(const ProgramRun& run) {
    CheckOutput output;
    static const std::regex opening(R"(^zintrel-host check .*: (\d+) checks, )");
    static const std::regex closing(R"(^(\d+ passed, \d+ failed, \d+ skipped) in (\d+\.\d\d) s$)");
    // A line wrapped to the report's width continues on indented lines.
    std::vector<std::string> joined;
    for (const std::string& line : run.outLines()) {
        if (line.starts_with(" ") && !joined.empty()) {
            joined.back() += " " + line.substr(line.find_first_not_of(' '));
        } else {
            joined.push_back(line);
        }
    }
    for (const std::string& line : joined) {
        std::smatch match;
        if (std::regex_search(line, match, opening)) {
            output.announced = std::stoi(match[1]);
            output.opening = line;
            continue;
        }
        if (std::regex_match(line, match, closing)) {
            output.summary = match[1];
            output.totalSeconds = std::stod(match[2]);
            continue;
        }
        std::istringstream words(line);
        std::string outcome;
        std::string name;
        std::string moduleWord;
        std::int32_t module = -1;
        double seconds = -1.0;
        std::string unit;
        words >> outcome >> name >> seconds >> unit >> moduleWord;
        // "PASS x 0.1 s module 2" is kept as x@2, so that a later module's line does not overwrite
        // the first module's entry in the maps.
        if (moduleWord == "module" && words >> module && module > 0) {
            name += "@" + std::to_string(module);
        }
        if (outcome == "PASS" || outcome == "FAIL" || outcome == "CRASH" || outcome == "TIMEOUT" || outcome == "SKIP") {
            output.outcomes[name] = outcome;
            output.lines[name] = line;
            // A failed read of the number leaves seconds at 0 and unit empty, so the unit decides
            // whether the time counts.
            output.seconds[name] = unit == "s" ? seconds : -1.0;
        }
    }
    return output;
}

std::vector<std::string> CheckOutput::notPassed() const {
    std::vector<std::string> names;
    for (const auto& [name, outcome] : outcomes) {
        if (outcome != "PASS" && outcome != "SKIP") {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> CheckOutput::skipped() const {
    std::vector<std::string> names;
    for (const auto& [name, outcome] : outcomes) {
        if (outcome == "SKIP") {
            names.push_back(name);
        }
    }
    return names;
}

void expectEveryCheckPassed(const ProgramRun& run, const std::vector<std::string>& skipped) {
    const CheckOutput output = CheckOutput::of(run);
    // announced stays -1 without an opening line; the assertion then leaves this function, but not
    // the calling test.
    ASSERT_GT(output.announced, 0) << run.out << run.err;
    // Outcomes are keyed by name, so two lines with one name count once and make this fail.
    EXPECT_EQ(static_cast<int>(output.outcomes.size()), output.announced) << run.out;
    EXPECT_EQ(output.notPassed(), std::vector<std::string>{}) << run.out;
    EXPECT_EQ(output.skipped(), skipped) << run.out;
    EXPECT_EQ(output.summary, std::to_string(output.announced - static_cast<int>(skipped.size())) +
                                  " passed, 0 failed, " + std::to_string(skipped.size()) + " skipped")
        << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
}

} // namespace zintrel::test
