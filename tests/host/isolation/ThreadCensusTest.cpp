// The thread census: a thread started after it and still running is found,
// named by where it started; one alive before it, one joined and one that
// ends within the grace are not. And the words for what it found.

#include "host/isolation/ThreadCensus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zintrel::host {
namespace {

using namespace std::chrono_literals;

// A thread that runs until told to end, and is joined then.
class RunningThread {
public:
    RunningThread()
        : thread([this] {
              while (!stop) {
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;
    ~RunningThread() {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Where std::thread's threads start: in the C runtime's routine that
// _beginthreadex hands to the system (Windows), in the C++ runtime's (Linux).
#if defined(_WIN32)
constexpr const char* runtimeStart = "msvcrt.dll+0x";
#else
constexpr const char* runtimeStart = "libstdc++.so.6+0x";
#endif

TEST(ThreadCensusTest, FindsOnlyThreadsStartedSinceAndStillRunning) {
    const RunningThread before;
    const ThreadCensus census;
    EXPECT_TRUE(census.lingering().empty()) << "a thread alive at the census is not counted";

    std::thread([] {}).join();
    // Asked to end now, it ends well within the grace.
    std::atomic<bool> ending{false};
    std::thread soonEnded([&ending] {
        while (!ending) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);
    });
    soonEnded.detach();
    ending = true;
    EXPECT_TRUE(census.lingering().empty()) << "joined and ending threads are not counted";

    const RunningThread after;
    const std::vector<LingeringThread> found = census.lingering();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found.front().id, 0u);
    EXPECT_EQ(found.front().startedAt.rfind(runtimeStart, 0), 0u) << found.front().startedAt;
}

TEST(ThreadCensusTest, CountsThreadsByWhereTheyStarted) {
    const struct {
        std::vector<std::string> places;
        const char* text;
    } cases[] = {
        {{"a.so+0x10"},
         "1 thread the library started was still running 100 ms after its last call returned, started "
         "at a.so+0x10; the format allows no thread that outlives a call"},
        {{"a.so+0x10", "a.so+0x10"},
         "2 threads the library started were still running 100 ms after its last call "
         "returned, all started at a.so+0x10; the format allows no thread that outlives "
         "a call"},
        {{"a.so+0x10", "libc.so.6+0x20", "a.so+0x10", "0x00001234"},
         "4 threads the library started were still running 100 ms after its last call returned, 2 started at "
         "a.so+0x10, 1 at libc.so.6+0x20 and 1 at 0x00001234; the format allows no thread that outlives a call"},
    };
    for (const auto& entry : cases) {
        std::vector<LingeringThread> threads;
        for (const std::string& place : entry.places) {
            threads.push_back({threads.size() + 1, place});
        }
        EXPECT_EQ(lingeringThreadsText(threads), entry.text);
    }
}

} // namespace
} // namespace zintrel::host
