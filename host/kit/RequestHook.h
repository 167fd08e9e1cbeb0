#pragma once

#include "host/kit/HostRequest.h"

#include <cstdint>
#include <optional>

namespace zintrel::host {

class KitHost;

// Code of a test's own that runs inside every request a KitHost receives:
// before the host answers (to change what it will answer, or to report into
// any instance, the same or another, for the tests of re-entry) and after it
// (to look at what the host wrote, or to answer differently). Both run for
// breaches too. For a request from a live instance it may also answer in the
// host's place (`answerInstead`), as a deliberately unsound host does. The
// host calls it through a plain pointer, so installing a hook allocates
// nothing.
class RequestHook {
public:
    virtual ~RequestHook() = default;

    virtual void beforeAnswer(KitHost& host, const HostRequest& request);
    // Runs after `beforeAnswer` for a request from a live instance. An answer
    // given here is the host's: the host then does nothing of its own for the
    // request (writes nothing into the library's memory, stores no pin value,
    // reports nothing back, does not judge the pin index), and `afterAnswer`
    // receives this answer. By default none, and the host answers as it does.
    virtual std::optional<std::int32_t> answerInstead(KitHost& host, const HostRequest& request);
    // Answers what the library receives; by default the host's own `answer`.
    virtual std::int32_t afterAnswer(KitHost& host, const HostRequest& request, std::int32_t answer);
};

} // namespace zintrel::host
