#pragma once

#include <cstdint>

namespace zintrel::host {

// What a call into the library did to the machine state that the C calling
// convention of 32-bit x86 has the callee leave as it found it: the stack
// pointer (a cdecl callee leaves its arguments), the registers ebx, esi, edi
// and ebp, the direction flag (clear), the x87 control word and an empty x87
// stack (none of the contract's functions returns a floating-point value),
// and the SSE control and status register's controls. A host that goes on
// after a callee broke any of these computes wrong or crashes later, far
// from the cause.
struct CallConduct {
    // The callee-saved registers, as bits of `changedRegisters`.
    static constexpr std::uint32_t ebx = 1, esi = 2, edi = 4, ebp = 8;
    // MXCSR's control bits: the exception masks, the rounding control,
    // flush-to-zero and denormals-are-zero; the exception flags below them
    // are the callee's to raise.
    static constexpr std::uint32_t mxcsrControls = 0xFFC0;
    static constexpr std::uint32_t flushToZero = 0x8000, denormalsAreZero = 0x0040, rounding = 0x6000;

    std::int32_t popped = 0;            // bytes of its arguments the callee removed
    std::uint32_t changedRegisters = 0; // the callee-saved registers the callee changed
    bool directionSet = false;          // returned with the direction flag set
    std::uint16_t x87ControlBefore = 0; // the x87 control word at the call ...
    std::uint16_t x87ControlAfter = 0;  // ... and on the return
    int x87Values = 0;                  // values left on the x87 stack: 8 for MMX left in use
    std::uint32_t mxcsrBefore = 0;      // MXCSR at the call ...
    std::uint32_t mxcsrAfter = 0;       // ... and on the return

    bool mxcsrChanged() const noexcept { return ((mxcsrBefore ^ mxcsrAfter) & mxcsrControls) != 0; }
    bool sound() const noexcept {
        return popped == 0 && changedRegisters == 0 && !directionSet && x87ControlBefore == x87ControlAfter &&
               x87Values == 0 && !mxcsrChanged();
    }
};

} // namespace zintrel::host
