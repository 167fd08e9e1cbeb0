/*
 * Recognises the library's addresses by comparing image starts, with the pointer from
 * getModuleProperties() as the reference for the library itself.
 */
#include "host/validator/LibraryImage.h"

namespace zintrel::host {

LibraryImage::LibraryImage(const LoadedLibrary& library)
    : base(imageBaseOf(reinterpret_cast<std::uintptr_t>(library.getModuleProperties()))) {}

bool LibraryImage::contains(std::uintptr_t address) const {
    const auto found = imageBaseOf(address);
    return base && found && *found == *base;
}

} // namespace zintrel::host
