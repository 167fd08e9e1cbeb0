#pragma once

#include "abi/CallingConvention.h"
#include "abi/FunctionRef.h"

namespace zintrel {

// What processing opcode 13 answers: one record for the whole library, filled
// anew for the instance the opcode is sent to. The host reads it (and the
// FunctionRef it points to) before it sends opcode 13 to any instance again.
// The record and its layout are the C header's.
using ::ProcessFunctionInfo;

} // namespace zintrel
