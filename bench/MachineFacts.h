#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zintrel::bench {

// What the machine is, read while the benchmark runs (never written by hand):
// the processor's model, the CPUs there are and the ones this process may run
// on, the caches, the load, the kernel and the compiler.
class MachineFacts {
public:
    static MachineFacts read();

    const std::vector<std::pair<std::string, std::string>>& facts() const noexcept { return entries; }
    // The load averages now, for a second reading after the run.
    static std::string loadAverage();
    // The load average over the last minute, and whether it says that other
    // work ran beside this run: more than a quarter of the logical CPUs busy.
    static double oneMinuteLoad();
    static bool busy(double load);

private:
    std::vector<std::pair<std::string, std::string>> entries;
};

} // namespace zintrel::bench
