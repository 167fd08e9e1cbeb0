#pragma once

#include "abi/CallingConvention.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// Flag bits of a pin declaration that the processing frame interprets; every
// other bit is the host's.
inline constexpr std::int32_t pinFlagRepeat = 0x8;     // last declaration's datatype fills the free slots
inline constexpr std::int32_t pinFlagGui = 0x400;      // a GUI pin: no processing-side slot...
inline constexpr std::int32_t pinFlagProcess = 0x8000; // ...unless this bit is set as well

// One pin declaration. The host passes its own record through processing
// opcode 6; the frame clears its own copy before asking the module, so fields
// the module does not write read as zero.
struct PinProperties {
    // The module's own variable for the pin's value, or null to let the pin use
    // storage of its own.
    void* variableAddress;
    // Direction code, for the host; the frame does not read it.
    std::int32_t direction;
    // Datatype code; chooses the pin's own storage when there is no variable.
    std::int32_t datatype;
    // Display name, NUL-terminated 8-bit, static for the library's life; the
    // frame does not read it.
    const char* name;
    // Not written or read by the library.
    std::int32_t reserved16;
    // Not written or read by the library.
    std::int32_t reserved20;
    // pinFlag* bits and bits of the host's own.
    std::int32_t flags;
    // Not written or read by the library.
    std::int32_t reserved28;
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(PinProperties) == 32);
static_assert(offsetof(PinProperties, variableAddress) == 0);
static_assert(offsetof(PinProperties, direction) == 4);
static_assert(offsetof(PinProperties, datatype) == 8);
static_assert(offsetof(PinProperties, name) == 12);
static_assert(offsetof(PinProperties, reserved16) == 16);
static_assert(offsetof(PinProperties, reserved20) == 20);
static_assert(offsetof(PinProperties, flags) == 24);
static_assert(offsetof(PinProperties, reserved28) == 28);
#endif

} // namespace zintrel
