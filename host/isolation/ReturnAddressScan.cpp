#include "host/isolation/ReturnAddressScan.h"

#include <initializer_list>

namespace zintrel::host {

namespace {

constexpr unsigned char directCall = 0xE8;    // call rel32
constexpr unsigned char indirectGroup = 0xFF; // call r/m32 when the ModR/M's reg field is 2

// The byte at `address`, which the caller knows lies in readable code.
unsigned char codeByte(std::uintptr_t address) noexcept { return *reinterpret_cast<const unsigned char*>(address); }

// Whether an indirect call of `length` bytes (opcode, ModR/M and what it
// takes: a SIB byte, an 8- or 32-bit displacement) ends at `address`.
bool indirectCallEndsAt(std::uintptr_t address, std::uintptr_t length) noexcept {
    const std::uintptr_t start = address - length;
    if (codeByte(start) != indirectGroup) {
        return false;
    }
    const unsigned modrm = codeByte(start + 1);
    if (((modrm >> 3) & 7u) != 2) {
        return false;
    }
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7u;
    const bool sib = mod != 3 && rm == 4;
    const bool baseless = sib && mod == 0 && (codeByte(start + 2) & 7u) == 5;
    std::uintptr_t displacement = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    if ((mod == 0 && rm == 5) || baseless) {
        displacement = 4;
    }
    return length == 2 + (sib ? 1 : 0) + displacement;
}

} // namespace

bool ReturnAddressScan::followsCall(std::uintptr_t address, const CodeRange& range) noexcept {
    if (address - range.start >= 5 && codeByte(address - 5) == directCall) {
        return true;
    }
    for (const std::uintptr_t length : {2u, 3u, 4u, 6u, 7u}) {
        if (address - range.start >= length && indirectCallEndsAt(address, length)) {
            return true;
        }
    }
    return false;
}

std::uintptr_t ReturnAddressScan::innermost(const std::uintptr_t* from, const std::uintptr_t* to, const CodeRange* code,
                                            std::size_t count) noexcept {
    for (const std::uintptr_t* word = from; word < to; ++word) {
        for (std::size_t range = 0; range < count; ++range) {
            if (code[range].contains(*word) && followsCall(*word, code[range])) {
                return *word;
            }
        }
    }
    return 0;
}

} // namespace zintrel::host
