/*
 * Turns a fault outside the library's image into a word-aligned, bounded stretch of the faulting
 * thread's stack, from what the platform's `find` reports, and has ReturnAddressScan search it.
 */
#include "host/isolation/FaultSurroundings.h"

namespace zintrel::host {

void FaultSurroundings::record(std::uintptr_t instruction, std::uintptr_t stackPointer, CrashRecord& into) noexcept {
    // Written whatever is found: the library may have written to the
    // record's memory as to any other.
    into.faultImageBase = 0;
    into.faultImageFile[0] = '\0';
    into.calledFrom = 0;
    const ImageSpan image = into.journal.image;
    if (image.size == 0 || image.contains(instruction)) {
        return;
    }
    Surroundings found;
    find(instruction, stackPointer, image, into, found);
    // Rounded up to a whole word, as the scan reads words: with four-byte words, 0x1003 becomes
    // 0x1004.
    const std::uintptr_t from = (stackPointer + sizeof(std::uintptr_t) - 1) & ~(sizeof(std::uintptr_t) - 1);
    // Bounds left at 0 and 0 end here too, and `stackHigh - from` below cannot wrap.
    if (found.codeCount == 0 || from < found.stackLow || from >= found.stackHigh) {
        return;
    }
    // Compares the distance left, since `from + boundBytes` could overflow near the top of the
    // address space.
    const std::uintptr_t to =
        found.stackHigh - from > ReturnAddressScan::boundBytes ? from + ReturnAddressScan::boundBytes : found.stackHigh;
    into.calledFrom =
        ReturnAddressScan::innermost(reinterpret_cast<const std::uintptr_t*>(from),
                                     reinterpret_cast<const std::uintptr_t*>(to), found.code, found.codeCount);
}

} // namespace zintrel::host
