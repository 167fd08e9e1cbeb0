#pragma once

#include <cstddef>
#include <cstdint>

namespace zintrel::host {

// A stretch of executable memory: the library's code, as a crash handler
// finds it.
struct CodeRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0; // one past the last byte

    bool contains(std::uintptr_t address) const noexcept { return address >= start && address < end; }
};

// The search a crash handler makes for the call into the C library (or any
// code outside the library) that led to a fault: the faulting thread's stack
// read upward from its stack pointer, the first word that is a return
// address into the library's code. A word counts only where the bytes
// before it are a call instruction (a direct call, or an indirect one
// through a register or memory), so that a pointer to a function the library
// passed along is not taken for the call. Signal-safe: it reads memory the
// caller knows to be mapped, and calls nothing.
class ReturnAddressScan {
public:
    // How far up the stack a handler reads at most.
    static constexpr std::size_t boundBytes = 256 * 1024;
    // How many of the library's executable stretches a handler keeps.
    static constexpr std::size_t mostRanges = 8;

    // The innermost return address into one of `code[0..count)` among the
    // words from `from` up to, not including, `to` (both readable); 0 when
    // none is.
    static std::uintptr_t innermost(const std::uintptr_t* from, const std::uintptr_t* to, const CodeRange* code,
                                    std::size_t count) noexcept;

    // Whether the bytes right before `address`, all inside `range`, encode a
    // call that returns to it.
    static bool followsCall(std::uintptr_t address, const CodeRange& range) noexcept;
};

} // namespace zintrel::host
