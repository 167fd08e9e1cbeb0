/*
 * Finds leftover threads by comparing thread ids: the constructor keeps the ids running at that
 * moment, and lingering scans again until no newcomer is left or the grace is over. The text
 * function then groups the threads it is given by start place.
 */
#include "host/isolation/ThreadCensus.h"

#include <algorithm>
#include <map>
#include <thread>

namespace zintrel::host {

ThreadCensus::ThreadCensus() {
    for (const LingeringThread& thread : othersRunning()) {
        before.push_back(thread.id);
    }
}

std::vector<LingeringThread> ThreadCensus::lingering() const {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (true) {
        std::vector<LingeringThread> found = othersRunning();
        std::erase_if(found, [this](const LingeringThread& thread) {
            return std::find(before.begin(), before.end(), thread.id) != before.end();
        });
        // The clock is read after the scan, so even a late caller gets one full scan, and what is
        // returned comes from the latest one.
        if (found.empty() || std::chrono::steady_clock::now() >= deadline) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string lingeringThreadsText(const std::vector<LingeringThread>& threads) {
    // The places in the order first seen, each with how many started there.
    std::vector<std::string> places;
    std::map<std::string, std::size_t> counts;
    for (const LingeringThread& thread : threads) {
        // The count is 0 only at a place's first thread, so each place is listed once; the map
        // alone would sort them by name.
        if (counts[thread.startedAt]++ == 0) {
            places.push_back(thread.startedAt);
        }
    }
    const bool one = threads.size() == 1;
    std::string text = std::to_string(threads.size()) + (one ? " thread" : " threads") + " the library started " +
                       (one ? "was" : "were") + " still running " + std::to_string(ThreadCensus::grace.count()) +
                       " ms after its last call returned, ";
    if (one) {
        text += "started at " + places.front();
    } else if (places.size() == 1) {
        text += "all started at " + places.front();
    } else {
        for (std::size_t at = 0; at < places.size(); ++at) {
            // Counts of 2, 1 and 1 give "2 started at A, 1 at B and 1 at C".
            text += at == 0 ? "" : at + 1 == places.size() ? " and " : ", ";
            text += std::to_string(counts[places[at]]) + (at == 0 ? " started at " : " at ") + places[at];
        }
    }
    return text + "; the format allows no thread that outlives a call";
}

} // namespace zintrel::host
