/*
 * Reduces each reported run to nanoseconds and counters, and keeps one such result per benchmark
 * name for lookup once the runs are over. Failed runs and aggregates other than the median leave
 * no result.
 */
#include "bench/SummaryReporter.h"

namespace zintrel::bench {

namespace {

BenchResult resultOf(const benchmark::BenchmarkReporter::Run& run) {
    BenchResult result;
    const double unitsPerSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
    // The adjusted time is in the run's own unit, so dividing by units per second gives seconds:
    // 2.5 us / 1e6 * 1e9 = 2500 ns.
    result.nanosecondsPerOperation = run.GetAdjustedCPUTime() * 1e9 / unitsPerSecond;
    for (const auto& [name, counter] : run.counters) {
        result.counters[name] = counter.value;
    }
    return result;
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !isMedian) {
            continue;
        }
        Kept& entry = kept[run.run_name.function_name];
        // A median, once seen, stands for the benchmark; until then the
        // latest single run does.
        if (isMedian || !entry.isMedian) {
            entry = {resultOf(run), isMedian};
        }
    }
}

// Empty when the name was filtered out or had only failed runs.
std::optional<BenchResult> SummaryReporter::result(const std::string& benchmarkName) const {
    const auto found = kept.find(benchmarkName);
    if (found == kept.end()) {
        return std::nullopt;
    }
    return found->second.result;
}

} // namespace zintrel::bench
