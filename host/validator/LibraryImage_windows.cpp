/*
 * Asks VirtualQuery about an address and returns AllocationBase, not BaseAddress, because the
 * sections of one image are separate regions sharing that base.
 */
#include "host/validator/LibraryImage.h"

#include <windows.h>

namespace zintrel::host {

std::optional<std::uintptr_t> LibraryImage::imageBaseOf(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (address == 0 || VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
        region.Type != MEM_IMAGE) {
        return std::nullopt;
    }
    return reinterpret_cast<std::uintptr_t>(region.AllocationBase);
}

} // namespace zintrel::host
