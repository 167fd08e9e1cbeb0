#pragma once

#include "host/kit/HostRequest.h"

#include <cstddef>
#include <vector>

namespace zintrel::host {

// The requests a host keeps as the library sent them, in room made up front:
// keeping one allocates nothing, for a program that counts or fails
// allocations while it watches what the library asks. Requests that find the
// room full are counted, not kept. With no room (the default) none are kept.
class KeptRequests {
public:
    // Forgets what was kept and makes room for `capacity` requests.
    void makeRoom(std::size_t capacity);
    void keep(const HostRequest& request) noexcept {
        if (!keeping) {
            return;
        }
        if (kept.size() < kept.capacity()) {
            kept.push_back(request);
        } else {
            ++notKept;
        }
    }
    const std::vector<HostRequest>& all() const noexcept { return kept; }
    std::size_t countNotKept() const noexcept { return notKept; }
    // Forgets the kept requests and the count of those not kept; keeps the room.
    void clear() noexcept {
        kept.clear();
        notKept = 0;
    }

private:
    std::vector<HostRequest> kept;
    bool keeping = false;
    std::size_t notKept = 0;
};

} // namespace zintrel::host
