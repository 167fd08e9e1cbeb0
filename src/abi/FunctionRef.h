#pragma once

#include "abi/CallingConvention.h"

namespace zintrel {

// A reference to an operation of an instance, as the host stores it: four
// words, not a C++ pointer to member. The record and its layout are the C
// header's.
using ::FunctionRef;

// The signature every process function is called through. The C convention
// lets a host pass arguments that a process function does not declare.
using ProcessFunction = ::SEProcessFunction;

} // namespace zintrel

// Two references are equal when all four words are. Declared where the record
// is, in the global namespace, so that argument-dependent lookup finds it from
// any namespace.
constexpr bool operator==(const FunctionRef& left, const FunctionRef& right) noexcept {
    return left.code == right.code && left.instanceAdjust == right.instanceAdjust &&
           left.baseOffset == right.baseOffset && left.baseIndex == right.baseIndex;
}
