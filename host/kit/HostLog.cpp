/*
 * Stores entries, shows them to the trace, and filters out the requests stored from a mark on.
 */
#include "host/kit/HostLog.h"

#include <utility>

namespace zintrel::host {

void HostLog::add(LogEntry entry) {
    if (logOn) {
        // Stored first, so the trace sees the held entry, and the moved-from one is not read.
        held.push_back(std::move(entry));
        if (trace) {
            trace(held.back());
        }
    } else if (trace) {
        trace(entry);
    }
}

std::vector<LogEntry> HostLog::requestsSince(std::size_t mark) const {
    std::vector<LogEntry> requests;
    for (std::size_t at = mark; at < held.size(); ++at) {
        if (held[at].kind == LogKind::request) {
            requests.push_back(held[at]);
        }
    }
    return requests;
}

} // namespace zintrel::host
