#pragma once

// hex32 and hexAddress, which the traces and reports use beside the names here.
#include "host/kit/HexText.h"

#include <cstdint>
#include <string>

namespace zintrel::host {

// Names of the codes that cross the boundary, for traces and reports. A code
// that has no name of its own reads as "opcode N" or "request N".
std::string processingOpcodeName(std::int32_t opcode);
std::string guiOpcodeName(std::int32_t opcode);
std::string processingRequestName(std::int32_t request);
std::string guiRequestName(std::int32_t request);

// A declaration's flag bits by name, joined with "|": "gui", "process",
// "repeat", then any other bits as one hexadecimal number; "none" for 0.
std::string pinFlagNames(std::int32_t flags);

// A float as the host prints it: shortest exact decimal and its bit pattern.
std::string describeFloat(float number);

} // namespace zintrel::host
