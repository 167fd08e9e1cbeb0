#pragma once

#include "host/kit/HostRequest.h"
#include "host/kit/RequestHook.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zintrel::test {

// Hooked into a KitHost, records every request it receives, in order, into
// room reserved up front, so that recording allocates nothing while a test
// counts or fails allocations. `onWrite`, when set, runs once the host has
// stored a pin write (request 15), with the pin's index.
class RequestRecorder : public host::RequestHook {
public:
    explicit RequestRecorder(std::size_t capacity);

    const std::vector<host::HostRequest>& requests() const noexcept { return recorded; }
    // The request codes received so far, in order.
    std::vector<std::int32_t> opcodes() const;
    // The pin writes (request 15) received so far.
    std::vector<host::HostRequest> writes() const;
    // Forgets the requests, keeping the reserved room.
    void clear() noexcept { recorded.clear(); }
    // True while every request recorded so far fitted the reserved room.
    bool fitted() const noexcept { return recorded.capacity() == reserved; }

    std::function<void(std::int32_t pin)> onWrite;

    void beforeAnswer(host::KitHost& host, const host::HostRequest& request) override;
    std::int32_t afterAnswer(host::KitHost& host, const host::HostRequest& request, std::int32_t answer) override;

private:
    std::vector<host::HostRequest> recorded;
    std::size_t reserved;
};

} // namespace zintrel::test
