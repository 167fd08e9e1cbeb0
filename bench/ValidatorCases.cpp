/*
 * Times external commands from outside and sets that beside the timings they print about
 * themselves as JSON. A target's runs go one after another, each giving a CheckRun; only then are
 * their figures regrouped by check, reduced to medians and added as one table. An exception from a
 * run leaves earlier targets' tables in the report and adds none for its own target.
 */
#include "bench/ValidatorCases.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace zintrel::bench {

namespace {

// A word as the shell reads it back unchanged.
std::string quoted(const std::string& word) {
    // Single quotes stop the shell from expanding anything; a quote inside the word closes the
    // string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    std::string text = "'";
    for (const char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

struct CheckRun {
    double wallMilliseconds = 0.0;
    double reportedMilliseconds = 0.0;
    std::map<std::string, double> checkMilliseconds;
};

// Runs the command once, its standard error left to the terminal, and reads
// the report it printed.
CheckRun runOnce(const ValidatorTarget& target) {
    std::string command;
    for (const std::string& word : target.command) {
        command += (command.empty() ? "" : " ") + quoted(word);
    }
    const auto start = std::chrono::steady_clock::now();
    struct ClosePipe {
        void operator()(std::FILE* pipe) const noexcept { pclose(pipe); }
    };
    // The pointer closes the pipe if reading throws, for instance when the output cannot grow.
    std::unique_ptr<std::FILE, ClosePipe> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        throw std::runtime_error(target.name + ": cannot run " + command);
    }
    std::string output;
    char block[4096];
    // Reads to the end of the output before closing, so the command can write its whole report and
    // the wall time covers it.
    for (std::size_t read = 0; (read = std::fread(block, 1, sizeof block, pipe.get())) > 0;) {
        output.append(block, read);
    }
    // Releasing first keeps the deleter from closing the same pipe twice, and the exit status is
    // needed here.
    const int status = pclose(pipe.release());
    const auto end = std::chrono::steady_clock::now();
    // With exceptions off, malformed output gives a discarded value, so it fails below with the
    // target and command named.
    const nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
    if (status != 0 || report.is_discarded() || !report.contains("checks")) {
        throw std::runtime_error(target.name + ": " + command + " ended with status " + std::to_string(status) +
                                 " and no report of passed checks");
    }
    CheckRun run;
    run.wallMilliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    run.reportedMilliseconds = report.value("milliseconds", 0.0);
    for (const nlohmann::json& check : report["checks"]) {
        // Checks sharing a name overwrite each other: the last time stays.
        run.checkMilliseconds[check.value("name", "")] = check.value("milliseconds", 0.0);
    }
    return run;
}

// Needs at least one value. It sorts its own copy; an even count averages the middle two, so 10,
// 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string milliseconds(double value) { return BenchReport::number(value, value < 100.0 ? 1 : 0) + " ms"; }

} // namespace

void measureValidator(const std::vector<ValidatorTarget>& targets, int runs, BenchReport& report) {
    for (const ValidatorTarget& target : targets) {
        std::vector<CheckRun> done;
        done.reserve(static_cast<std::size_t>(runs));
        for (int run = 0; run < runs; ++run) {
            done.push_back(runOnce(target));
        }
        std::vector<double> walls;
        std::vector<double> totals;
        std::map<std::string, std::vector<double>> perCheck;
        for (const CheckRun& run : done) {
            walls.push_back(run.wallMilliseconds);
            totals.push_back(run.reportedMilliseconds);
            for (const auto& [name, time] : run.checkMilliseconds) {
                // A check absent from some runs gets its median from the runs that list it.
                perCheck[name].push_back(time);
            }
        }
        std::vector<std::pair<std::string, double>> checks;
        checks.reserve(perCheck.size());
        for (const auto& [name, times] : perCheck) {
            checks.emplace_back(name, median(times));
        }
        std::sort(checks.begin(), checks.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        const double total = median(totals);
        std::vector<std::vector<std::string>> rows;
        rows.push_back({"the whole run (wall clock)", milliseconds(median(walls)), ""});
        rows.push_back({"the validator's own total", milliseconds(total), "100%"});
        for (const auto& [name, time] : checks) {
            // Each median is taken separately, so shares need not add up to 100%. A check of 30 ms
            // in a total of 120 ms shows 25.0%; a zero total shows 0 instead of dividing by it.
            rows.push_back(
                {name, milliseconds(time), BenchReport::number(total > 0.0 ? 100.0 * time / total : 0.0, 1) + "%"});
        }
        report.addTable("The validator's own speed: check on our library, " + target.name + " (median of " +
                            std::to_string(runs) + " runs, slowest check first)",
                        {"check", "time", "share of the total"}, rows);
    }
}

} // namespace zintrel::bench
