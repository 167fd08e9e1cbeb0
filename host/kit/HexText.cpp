/*
 * Formats 32-bit words through a stack buffer; addresses are cut to 32 bits and take the same
 * path.
 */
#include "host/kit/HexText.h"

#include <cstdio>

namespace zintrel::host {

std::string hex32(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

std::string hexAddress(const void* address) {
    if (address == nullptr) {
        return "null";
    }
    return hex32(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)));
}

} // namespace zintrel::host
