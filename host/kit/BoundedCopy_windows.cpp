#include "host/kit/BoundedCopy.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace zintrel::host {

namespace {

// Whether memory of this protection can be read (a guard page cannot: its
// first touch raises an exception).
bool readable(const MEMORY_BASIC_INFORMATION& region) {
    constexpr DWORD readableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & readableProtections) != 0 &&
           (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

} // namespace

std::size_t copyReadable(const char* from, char* to, std::size_t count) noexcept {
    // The system says how each region may be used before a byte of it is
    // read, so the host's own copy never raises an access violation. (Reading
    // the own process with ReadProcessMemory is no probe: under wine it reads
    // inaccessible pages as well.)
    std::size_t copied = 0;
    while (copied < count) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(from + copied, &region, sizeof region) != sizeof region || !readable(region)) {
            break;
        }
        const char* regionEnd = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        const std::size_t part = std::min(count - copied, static_cast<std::size_t>(regionEnd - (from + copied)));
        std::memcpy(to + copied, from + copied, part);
        copied += part;
    }
    return copied;
}

} // namespace zintrel::host
