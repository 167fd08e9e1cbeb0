#pragma once

#include "abi/Exports.h"
#include "abi/HostCallback.h"
#include "abi/ModuleEvent.h"
#include "abi/SEModuleRecord.h"

#include <cstdint>

namespace zintrel::host {

// Calls into the library that hold the callee to the C calling convention:
// each goes through a small thunk that notes the stack pointer before the call
// and compares it after, and then puts it back itself, so that the host
// survives a callee that removes its own arguments (callee-pops, "stdcall").
// `popped` is set to the bytes the callee removed: 0 for a sound callee, four
// per argument word for a callee-pops one. The stack is 16-byte aligned at the
// call, as both targets' compilers may assume.
//
// On a target other than 32-bit x86 there is only one convention: the call is
// direct and `popped` is 0.
std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, std::int32_t& popped);
void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, std::int32_t& popped);
std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, std::int32_t& popped);
void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, std::int32_t& popped);

} // namespace zintrel::host
