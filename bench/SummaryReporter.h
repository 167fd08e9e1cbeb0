#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::bench {

// What the summary keeps of one benchmark: its time per operation and its
// counters, per operation.
struct BenchResult {
    double nanosecondsPerOperation = 0.0;
    std::map<std::string, double> counters;
};

// Prints every run as the console reporter does, and keeps one result per
// benchmark for the summary: the median of the repetitions when there are
// several, else the single run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    std::optional<BenchResult> result(const std::string& benchmarkName) const;

private:
    struct Kept {
        BenchResult result;
        bool isMedian = false;
    };
    std::map<std::string, Kept> kept;
};

} // namespace zintrel::bench
