#pragma once

#include "abi/CallingConvention.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// A reference to an operation of an instance, as the host stores it: four
// words, not a C++ pointer to member (whose representation differs from one
// compiler to the next).
struct FunctionRef {
    // Code address of the operation; 0 names no operation.
    std::uintptr_t code;
    // Signed byte count added to the instance's address to form the address the
    // operation is called on; 0 when none is needed.
    std::int32_t instanceAdjust;
    // Offset of a virtual base's locator within the instance, when the operation
    // belongs to a virtual base; copied and compared, never used by the library.
    std::int32_t baseOffset;
    // Index into that locator; copied and compared, never used by the library.
    std::int32_t baseIndex;

    friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(FunctionRef) == 16);
static_assert(offsetof(FunctionRef, code) == 0);
static_assert(offsetof(FunctionRef, instanceAdjust) == 4);
static_assert(offsetof(FunctionRef, baseOffset) == 8);
static_assert(offsetof(FunctionRef, baseIndex) == 12);
#endif

// The signature every process function is called through. The C convention
// lets a host pass arguments that a process function does not declare.
using ProcessFunction = void(ZINTREL_CALL*)();

} // namespace zintrel
