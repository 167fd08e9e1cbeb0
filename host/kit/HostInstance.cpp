/*
 * Searches an instance's pins one by one for a declaration index; the const form borrows the other
 * through a cast.
 */
#include "host/kit/HostInstance.h"

namespace zintrel::host {

HostPin* HostInstance::pin(std::int32_t index) noexcept {
    for (HostPin& candidate : pins) {
        if (candidate.index() == index) {
            return &candidate;
        }
    }
    return nullptr;
}

const HostPin* HostInstance::pin(std::int32_t index) const noexcept {
    return const_cast<HostInstance*>(this)->pin(index);
}

} // namespace zintrel::host
