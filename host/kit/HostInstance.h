#pragma once

#include "host/kit/HostPin.h"
#include "host/kit/Side.h"

#include <cstdint>
#include <vector>

namespace zintrel::host {

// A live instance as its host knows it: the record `makeModule` answered, the
// side and module it was made for, and on the GUI side the pins the module
// declared for the GUI, reached by their declaration index.
struct HostInstance {
    void* record = nullptr;
    Side side = Side::unknown;
    std::int32_t moduleIndex = 0;
    std::int32_t hostData = 0;
    // Its place among the instances of its side this host made or adopted: 1 for the first.
    int place = 0;
    std::vector<HostPin> pins{};

    // The pin with declaration index `index`, or null.
    HostPin* pin(std::int32_t index) noexcept {
        for (HostPin& candidate : pins) {
            if (candidate.index() == index) {
                return &candidate;
            }
        }
        return nullptr;
    }
    const HostPin* pin(std::int32_t index) const noexcept { return const_cast<HostInstance*>(this)->pin(index); }
};

} // namespace zintrel::host
