/*
 * Runs the host program's fuzz mode as a shell command, reads the JSON summary it prints and turns
 * that into a table, a section and a target in the report. The command runs while an EveryCpu
 * object lives, so its processes inherit the wider CPU mask and the bench gets its own back
 * afterwards. Each check that throws comes before the first write to the report, so a failed run
 * adds nothing to it.
 */
#include "bench/FuzzThroughput.h"

#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace zintrel::bench {

namespace {

constexpr int fuzzJobs = 4;
// The numerator of the target's ratio, and the figure its label prints.
constexpr double leastActionsPerSecond = 20000.0;
constexpr const char* fuzzSeed = "1";

// The program's standard output, whole, and its exit status.
struct Output {
    std::string text;
    int status = -1;
};

// Wraps a word in single quotes for the shell popen starts. A quote inside closes the string, adds
// an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Captures standard output only; the child's error output goes where the bench's own goes. A null
// pipe means the shell could not be started, while a program the shell cannot find shows up as
// empty output.
Output runProgram(const std::string& command) {
    Output output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    char chunk[4096];
    for (std::size_t read = 0; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output.text.append(chunk, read);
    }
    // Waits for the child to end, so the caller may restore the CPU mask once this function
    // returns.
    output.status = pclose(pipe);
    return output;
}

// `make bench` pins the bench to one CPU, which the fuzz mode's children
// would inherit: while one lives, the process may run on every online CPU,
// and gets its own pinning back after.
class EveryCpu {
public:
    EveryCpu() {
        // Without a mask to go back to, the widening below is skipped too.
        kept = sched_getaffinity(0, sizeof pinned, &pinned) == 0;
        cpu_set_t all;
        CPU_ZERO(&all);
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        // A cpu_set_t has no bits from CPU_SETSIZE on. If sysconf fails with -1, the loop sets
        // none.
        for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
            CPU_SET(static_cast<int>(cpu), &all);
        }
        cpus = CPU_COUNT(&all);
        if (kept) {
            sched_setaffinity(0, sizeof all, &all);
        }
    }
    ~EveryCpu() {
        if (kept) {
            sched_setaffinity(0, sizeof pinned, &pinned);
        }
    }
    EveryCpu(const EveryCpu&) = delete;
    EveryCpu& operator=(const EveryCpu&) = delete;

    int count() const noexcept { return cpus; }

private:
    cpu_set_t pinned{};
    bool kept = false;
    int cpus = 0;
};

} // namespace

void measureFuzzThroughput(const std::string& hostProgram, const std::string& libraryPath, double seconds,
                           BenchReport& report) {
    // Where a reproducer would go, should the run find something.
    const std::filesystem::path out = std::filesystem::temp_directory_path();
    const std::string command = quoted(hostProgram) + " fuzz " + quoted(libraryPath) + " --seconds " +
                                BenchReport::number(seconds, 0) + " --jobs " + std::to_string(fuzzJobs) + " --seed " +
                                fuzzSeed + " --json --out " + quoted(out.string());
    int cpus = 0;
    Output run;
    {
        // Must be built before the command starts, since a child takes its mask at the fork. The
        // block's end restores the pinning, also when runProgram throws.
        const EveryCpu everyCpu;
        cpus = everyCpu.count();
        run = runProgram(command);
    }
    // With exceptions off, text that is not JSON gives a discarded value, so the error below can
    // show the command and the start of its output.
    const nlohmann::json summary = nlohmann::json::parse(run.text, nullptr, false);
    if (summary.is_discarded() || !summary.contains("actionsPerSecond")) {
        throw std::runtime_error("the fuzz run gave no summary: " + command + "\n" + run.text.substr(0, 2000));
    }
    if (!summary.value("findings", nlohmann::json::array()).empty()) {
        throw std::runtime_error("the fuzz run found something in the library: " + run.text.substr(0, 2000));
    }
    // The target divides the floor by this rate: 25000 gives 0.8 and is met, 16000 gives 1.25 and
    // is not. A rate of 0 is reported as 2.0, which avoids the division and misses the limit of 1.
    const double rate = summary.value("actionsPerSecond", 0.0);
    report.addTable(
        "The fuzz mode's speed", {"jobs", "CPUs", "seconds", "sequences", "actions", "actions/s", "memory"},
        {{std::to_string(fuzzJobs), std::to_string(cpus), BenchReport::number(summary.value("seconds", 0.0), 2),
          std::to_string(summary.value("sequences", std::int64_t{0})),
          std::to_string(summary.value("actions", std::int64_t{0})), BenchReport::number(rate, 0),
          summary.value("memory", "")}});
    report.addSection("How the fuzz mode was timed",
                      "`zintrel-host fuzz` on the library for " + BenchReport::number(seconds, 0) + " s with seed " +
                          fuzzSeed + " and " + std::to_string(fuzzJobs) +
                          " children at once, each batch of sequences in a sandboxed child: the actions per second "
                          "are the run's own count over its search time" +
                          (cpus < fuzzJobs ? " (this machine has fewer CPUs than jobs)" : "") +
                          ", on every CPU of the machine whatever CPU the bench itself is pinned to.\n");
    // Met when the floor's share of the measured rate is at most 1.
    report.addTarget("fuzz mode on " + std::to_string(fuzzJobs) + " jobs: at least " +
                         BenchReport::number(leastActionsPerSecond, 0) + " actions/s",
                     BenchReport::number(rate, 0) + " actions/s", rate > 0.0 ? leastActionsPerSecond / rate : 2.0, 1.0);
}

} // namespace zintrel::bench
