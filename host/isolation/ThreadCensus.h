#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::host {

// A thread found running once the last call into the library had returned.
struct LingeringThread {
    std::uint64_t id = 0;  // the system's thread id
    std::string startedAt; // its start address as a file and an offset ("fixture.so+0x1a2b"), or a plain address
};

// Finds the threads a library started and left running. The census is taken
// when the job starts, before the library is loaded: every thread alive then
// is the validator's. Threads the validator starts later (a check's own
// workers) are joined before its last call returns, so whatever runs besides
// the calling thread once the library's calls are done is the library's. The
// format allows no thread that outlives a call: such a thread runs the
// library's code while the host believes it idle, and brings the host down
// when it faults or when the library is unloaded under it.
//
// Where a thread started is its start routine: on Windows as the system
// keeps it (the Win32 start address); on Linux as the program's own
// pthread_create noted it (`noteStart`), unknown for a thread started
// otherwise.
class ThreadCensus {
public:
    // How long threads that are ending are given to end.
    static constexpr std::chrono::milliseconds grace{100};

    ThreadCensus();

    // The threads running now that were not at the census, the calling one
    // aside, once those still ending have had `grace` to end.
    std::vector<LingeringThread> lingering() const;

    // Keeps the library whose image holds `addressInImage` loaded for the
    // rest of the process, so that the threads it left running are not
    // pulled from under their code when the job unloads it: the verdict
    // on them stands, and the job's process ends soon after.
    static void keepLoaded(std::uintptr_t addressInImage) noexcept;

    // Linux: tells the census that the calling thread starts at `routine`.
    // Called by the program's pthread_create on the new thread; only stores
    // words.
    static void noteStart(const void* routine) noexcept;

private:
    // Every thread of this process but the calling one, now.
    static std::vector<LingeringThread> othersRunning();

    std::vector<std::uint64_t> before;
};

// "1 thread the library started was still running 100 ms after its last call
// returned (started at fixture.so+0x1a2b): the format allows no thread that
// outlives a call"; threads that started at one place are counted together.
std::string lingeringThreadsText(const std::vector<LingeringThread>& threads);

} // namespace zintrel::host
