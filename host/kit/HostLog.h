#pragma once

#include "host/kit/LogEntry.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace zintrel::host {

// What a host tells of the conversation: a log that holds each entry, off
// until switched on, and a trace that sees each entry as it comes, either
// way. While neither is there no entry is built, so the host's calls and
// answers allocate nothing for it.
class HostLog {
public:
    using Trace = std::function<void(const LogEntry&)>;

    void setOn(bool on) noexcept { logOn = on; }
    void setTrace(Trace sink) { trace = std::move(sink); }
    // Whether an entry would be seen: the log is on or a trace is set.
    bool wanted() const noexcept { return logOn || trace; }
    // Holds `entry` while the log is on and shows it to the trace.
    void add(LogEntry entry);

    const std::vector<LogEntry>& entries() const noexcept { return held; }
    std::size_t mark() const noexcept { return held.size(); }
    // The request entries held since `mark`.
    std::vector<LogEntry> requestsSince(std::size_t mark) const;
    void clear() noexcept { held.clear(); }

private:
    bool logOn = false;
    Trace trace;
    std::vector<LogEntry> held;
};

} // namespace zintrel::host
