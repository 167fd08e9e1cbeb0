#pragma once

#include "abi/CallingConvention.h"
#include "abi/FunctionRef.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// What processing opcode 13 answers: one record for the whole library, filled
// anew for the instance the opcode is sent to. The host reads it (and the
// FunctionRef it points to) before it sends opcode 13 to any instance again.
struct ProcessFunctionInfo {
    // Always 1.
    std::int32_t one;
    // Size in bytes of the FunctionRef that `function` addresses: 16.
    std::int32_t functionRefSize;
    // The instance's own current process function; owned by the instance.
    const FunctionRef* function;
    // Always 0.
    std::int32_t zero;
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(ProcessFunctionInfo) == 16);
static_assert(offsetof(ProcessFunctionInfo, one) == 0);
static_assert(offsetof(ProcessFunctionInfo, functionRefSize) == 4);
static_assert(offsetof(ProcessFunctionInfo, function) == 8);
static_assert(offsetof(ProcessFunctionInfo, zero) == 12);
#endif

} // namespace zintrel
