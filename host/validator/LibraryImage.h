#pragma once

#include "host/kit/LoadedLibrary.h"

#include <cstdint>
#include <optional>

namespace zintrel::host {

// The memory the loaded library's file was mapped into, as the platform's
// loader tells it: an address a library hands the host as code of its own must
// lie there, not on the heap or in another file.
class LibraryImage {
public:
    explicit LibraryImage(const LoadedLibrary& library);

    // Whether `address` lies in the library's image; false when the loader
    // knows no image there at all.
    bool contains(std::uintptr_t address) const;

private:
    // The start of the image the address lies in, or nothing.
    static std::optional<std::uintptr_t> imageBaseOf(std::uintptr_t address);

    std::optional<std::uintptr_t> base;
};

} // namespace zintrel::host
