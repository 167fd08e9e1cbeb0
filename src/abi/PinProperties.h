#pragma once

#include "abi/CallingConvention.h"

#include <cstdint>

namespace zintrel {

// Flag bits of a pin declaration that the processing frame interprets; every
// other bit is the host's.
inline constexpr std::int32_t pinFlagRepeat = ZINTREL_PIN_FLAG_REPEAT;   // last declaration's datatype fills the free slots
inline constexpr std::int32_t pinFlagGui = ZINTREL_PIN_FLAG_GUI;         // a GUI pin: no processing-side slot...
inline constexpr std::int32_t pinFlagProcess = ZINTREL_PIN_FLAG_PROCESS; // ...unless this bit is set as well

// One pin declaration. The host passes its own record through processing
// opcode 6; the frame clears its own copy before asking the module, so fields
// the module does not write read as zero. The record and its layout are the C
// header's.
using ::PinProperties;

} // namespace zintrel
