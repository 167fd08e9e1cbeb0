#pragma once

#include "abi/ModuleEvent.h"
#include "host/kit/RequestHook.h"

#include <cstddef>
#include <vector>

namespace zintrel::host {

// Copies each event a live processing-side instance posts (request 19): the
// sender owns the event only until the request returns, and the host
// delivers its copy later, through the instance's event entry. At most
// `mostKept` are kept at once; an instance that posts without end cannot
// make the host's memory grow with it.
class PostedEvents final : public RequestHook {
public:
    static constexpr std::size_t mostKept = 256;

    void beforeAnswer(KitHost& host, const HostRequest& request) override;

    // The events `record` posted, in the order posted, no longer kept.
    std::vector<ModuleEvent> takeFor(const void* record);
    // Drops what `record` posted: an ended instance's events die with it.
    void dropFor(const void* record);
    void clear() noexcept { kept.clear(); }

private:
    struct Posted {
        const void* record;
        ModuleEvent event;
    };
    std::vector<Posted> kept;
};

} // namespace zintrel::host
