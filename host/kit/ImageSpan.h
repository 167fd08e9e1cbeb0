#pragma once

#include <cstdint>

namespace zintrel::host {

// The memory a loaded library's file was mapped into. An address in it is
// told as the file's name and its offset from `base`, the offset the
// library's own symbols and debugging tools count from.
struct ImageSpan {
    std::uintptr_t base = 0;
    std::uintptr_t size = 0; // 0: no image known

    bool contains(std::uintptr_t address) const noexcept { return size != 0 && address - base < size; }
};

} // namespace zintrel::host
