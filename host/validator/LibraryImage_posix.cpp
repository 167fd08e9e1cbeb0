/*
 * Asks dladdr which loaded object covers an address and returns that object's load base; heap
 * addresses give nothing.
 */
#include "host/validator/LibraryImage.h"

#include <dlfcn.h>

namespace zintrel::host {

std::optional<std::uintptr_t> LibraryImage::imageBaseOf(std::uintptr_t address) {
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr) {
        return std::nullopt;
    }
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

} // namespace zintrel::host
