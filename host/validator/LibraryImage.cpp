#include "host/validator/LibraryImage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zintrel::host {

LibraryImage::LibraryImage(const LoadedLibrary& library)
    : base(imageBaseOf(reinterpret_cast<std::uintptr_t>(library.getModuleProperties()))) {}

bool LibraryImage::contains(std::uintptr_t address) const {
    const auto found = imageBaseOf(address);
    return base && found && *found == *base;
}

#if defined(_WIN32)

std::optional<std::uintptr_t> LibraryImage::imageBaseOf(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (address == 0 || VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
        region.Type != MEM_IMAGE) {
        return std::nullopt;
    }
    return reinterpret_cast<std::uintptr_t>(region.AllocationBase);
}

#else

std::optional<std::uintptr_t> LibraryImage::imageBaseOf(std::uintptr_t address) {
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr) {
        return std::nullopt;
    }
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

#endif

} // namespace zintrel::host
