#pragma once

#include "abi/Exports.h"
#include "abi/HostCallback.h"
#include "abi/ModuleEvent.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/CallConduct.h"

#include <cstdint>

namespace zintrel::host {

// Calls into the library that hold the callee to the C calling convention:
// each goes through a small thunk that notes, at the call, the stack pointer,
// the callee-saved registers, the x87 control word and MXCSR, and compares
// them on the return, together with the direction flag and the x87 stack
// (`conduct` tells what the callee did). The thunk then puts back what the
// callee changed, so that the host goes on soundly: the stack pointer and the
// registers from its own frame, which it finds again from a marked word above
// the arguments whatever the callee did to its registers, the direction flag
// cleared, the x87 stack emptied and its control word and MXCSR as they were.
// The stack is 16-byte aligned at the call, as both targets' compilers may
// assume.
//
// On a target other than 32-bit x86 there is only one convention: the call is
// direct and `conduct` is sound.
std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, CallConduct& conduct);
void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, CallConduct& conduct);
std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, CallConduct& conduct);
void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, CallConduct& conduct);

} // namespace zintrel::host
