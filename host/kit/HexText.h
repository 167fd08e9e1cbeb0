#pragma once

#include <cstdint>
#include <string>

namespace zintrel::host {

// A 32-bit word or an address in hexadecimal, "0x" and eight digits; a null
// address reads as "null". The kit's messages and the program's traces and
// reports name addresses this one way.
std::string hex32(std::uint32_t word);
std::string hexAddress(const void* address);

} // namespace zintrel::host
