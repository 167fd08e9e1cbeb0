#pragma once

#include "host/isolation/CrashRecord.h"
#include "host/isolation/ReturnAddressScan.h"

#include <cstddef>
#include <cstdint>

namespace zintrel::host {

// What a crash handler adds to the record about a fault outside the
// library (in the C library, called with a bad pointer the library passed):
// which file holds the faulting instruction, and the library's call that
// led there, found on the faulting thread's stack by ReturnAddressScan
// within the stack's mapped range. On Linux the process's mappings are read
// from /proc/self/maps with plain system calls; on Windows the loader's
// module list and the thread's own stack bounds are asked. Nothing
// allocates, and no memory is read that is not known to be mapped.
class FaultSurroundings {
public:
    // For a fault at `instruction` with the thread's stack pointer at
    // `stackPointer`: fills `faultImageFile`, `faultImageBase` and
    // `calledFrom` of `into`; 0 and empty when the library's image is not
    // known or holds the instruction, or nothing is found.
    static void record(std::uintptr_t instruction, std::uintptr_t stackPointer, CrashRecord& into) noexcept;

    // What each platform finds about a fault outside the library's image,
    // besides the file that holds the instruction, which it writes into the
    // record itself: the faulting thread's stack (0 and 0 when it is not
    // known) and the library's code.
    struct Surroundings {
        std::uintptr_t stackLow = 0;
        std::uintptr_t stackHigh = 0; // one past the stack's last byte
        CodeRange code[ReturnAddressScan::mostRanges] = {};
        std::size_t codeCount = 0;
    };

private:
    static void find(std::uintptr_t instruction, std::uintptr_t stackPointer, const ImageSpan& image, CrashRecord& into,
                     Surroundings& found) noexcept;
};

} // namespace zintrel::host
