#pragma once

#include "abi/CallingConvention.h"

#include <cstdint>

namespace zintrel {

// Flag bits of a pin declaration that the processing frame interprets; every
// other bit is the host's.
inline constexpr std::int32_t pinFlagRepeat =
    ZINTREL_PIN_FLAG_REPEAT;                                     // last declaration's datatype fills the free slots
inline constexpr std::int32_t pinFlagGui = ZINTREL_PIN_FLAG_GUI; // a GUI pin: no processing-side slot...
inline constexpr std::int32_t pinFlagProcess = ZINTREL_PIN_FLAG_PROCESS; // ...unless this bit is set as well

// Pin directions, for the host; the frame never reads them.
inline constexpr std::int32_t directionIn = ZINTREL_DIRECTION_IN;   // the host writes the pin, the module reads it
inline constexpr std::int32_t directionOut = ZINTREL_DIRECTION_OUT; // the module writes the pin, the host reads it

// Datatype codes that give a processing-side pin storage of its own when the
// declaration names no variable; every other code gets none.
inline constexpr std::int32_t datatypeInt16 =
    ZINTREL_DATATYPE_INT16; // 16 bits; on the GUI side an integer with a list text
inline constexpr std::int32_t datatypeByte = ZINTREL_DATATYPE_BYTE; // an 8-bit value
inline constexpr std::int32_t datatypeHostInitial =
    ZINTREL_DATATYPE_HOST_INITIAL;                                    // 32 bits, first the host's answer to request 7
inline constexpr std::int32_t datatypeFloat = ZINTREL_DATATYPE_FLOAT; // a single-precision float
inline constexpr std::int32_t datatypeWord32 =
    ZINTREL_DATATYPE_WORD32; // a 32-bit word: an integer, or a buffer address

// One pin declaration. The host passes its own record through processing
// opcode 6; the frame clears its own copy before asking the module, so fields
// the module does not write read as zero. The record and its layout are the C
// header's.
using ::PinProperties;

} // namespace zintrel
