/*
 * Collects a description of the machine as name and value pairs, in the order they are to be
 * listed, from files under /proc and /sys, the scheduler's affinity mask, `uname` and the
 * compiler's version macro. `read` gathers it all once, and the load functions read /proc/loadavg
 * afresh on each call, so they can be used again later.
 */
#include "bench/MachineFacts.h"

#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zintrel::bench {

namespace {

// Gives an empty string when the file cannot be opened or is empty.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // `rfind` from position 0 tests only the start of the line. The first match is enough, and
        // the value begins after the colon and one space.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

// The CPUs this process may run on, as a list such as "3" or "0-14".
std::string allowedCpus(int& count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    count = 0;
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "unknown";
    }
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) {
            continue;
        }
        // Extends a run of neighbouring CPUs to its end: with 0, 1, 2 and 5 allowed, the list
        // becomes "0-2,5" and the count 4.
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) {
            ++last;
        }
        list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        count += last - cpu + 1;
        // The loop's increment then moves past the run, so its CPUs are not listed again.
        cpu = last;
    }
    return list;
}

// One entry per cache of the first CPU the process may run on, e.g.
// "L1 Data 32K, L1 Instruction 32K, L2 Unified 512K, L3 Unified 32768K".
std::string caches(int cpu) {
    const std::filesystem::path folder = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache";
    std::string text;
    // The cache folders are numbered from index0 without gaps, so the first one that does not
    // exist ends the list.
    for (int index = 0; std::filesystem::exists(folder / ("index" + std::to_string(index))); ++index) {
        const auto cache = folder / ("index" + std::to_string(index));
        text += (text.empty() ? "" : ", ") + std::string("L") + firstLine(cache / "level") + " " +
                firstLine(cache / "type") + " " + firstLine(cache / "size");
    }
    return text.empty() ? "unknown" : text;
}

} // namespace

std::string MachineFacts::loadAverage() {
    std::istringstream fields(firstLine("/proc/loadavg"));
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " (1, 5, 15 minutes)";
}

double MachineFacts::oneMinuteLoad() {
    std::istringstream fields(firstLine("/proc/loadavg"));
    // Stays 0.0 when the file gives no text to read.
    double one = 0.0;
    fields >> one;
    return one;
}

bool MachineFacts::busy(double load) {
    // `hardware_concurrency` may answer 0 when it does not know, hence the minimum of 1. With 16
    // logical CPUs a load must exceed 4.0 to count as busy.
    const unsigned cpus = std::max(std::thread::hardware_concurrency(), 1u);
    return load > static_cast<double>(cpus) / 4.0;
}

MachineFacts MachineFacts::read() {
    MachineFacts machine;
    auto& e = machine.entries;
    e.emplace_back("processor", cpuModel());
    e.emplace_back("logical CPUs", std::to_string(std::thread::hardware_concurrency()));
    int allowed = 0;
    const std::string cpus = allowedCpus(allowed);
    e.emplace_back("CPUs this run may use", cpus + (allowed == 1 ? " (pinned)" : " (not pinned)"));
    // `stoi` stops at the first character that is not a digit, so "3,5-7" gives 3 and "0-14" gives
    // 0. A list with no number in it must not reach it.
    const int firstCpu = cpus.empty() || cpus == "unknown" ? 0 : std::stoi(cpus);
    e.emplace_back("caches (CPU " + std::to_string(firstCpu) + ")", caches(firstCpu));
    e.emplace_back("load average at the start", loadAverage());
    utsname names{};
    if (uname(&names) == 0) {
        e.emplace_back("kernel", std::string(names.sysname) + " " + names.release + " " + names.machine);
    }
    e.emplace_back("compiler", std::string("GCC ") + __VERSION__ + " (-m32 -msse2 -mfpmath=sse)");
    return machine;
}

} // namespace zintrel::bench
