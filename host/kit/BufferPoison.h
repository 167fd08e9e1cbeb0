#pragma once

#include <cstdint>

namespace zintrel::host {

// Under AddressSanitizer: poisons whatever of the heap block holding
// `buffer` lies past its `room` 16-bit characters, so that the library's
// read beyond a buffer the host filled is caught at once. A buffer on the
// library's stack (a short text held inside a string object) is left alone:
// what follows it is the library's own stack. Does nothing in other builds.
void poisonPastBuffer(char16_t* buffer, std::int32_t room) noexcept;

} // namespace zintrel::host
