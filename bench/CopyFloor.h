#pragma once

#include "abi/HostCallback.h"

#include <cstdint>

namespace zintrel::bench {

// The floor of earlier reports, below what any module must pay: the host's
// answers to the five requests, its copy of the text into the buffer the
// true floor takes (withChangeBuffer), and the write of the value read, with nothing of the module in
// between: the text is never read and nothing is mapped.
class CopyFloor {
public:
    CopyFloor(HostCallback callHost, void* record) noexcept : callHost(callHost), record(record) {}

    void pinChanged(std::int32_t pin) const;

private:
    HostCallback callHost;
    void* record;
};

} // namespace zintrel::bench
