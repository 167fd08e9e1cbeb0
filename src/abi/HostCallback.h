#pragma once

#include "abi/CallingConvention.h"

#include <cstdint>

namespace zintrel {

// The host's request function, handed to the library at creation.
//
// `record` is the address of the requesting instance's host record (either
// side's); `opcode` names the request; `index`, `value`, `pointer` and `number`
// are its arguments, each sent as 0, null or 0.0 when the request does not
// use it. The result is the host's answer, passed back to the caller unchanged.
//
// Both records' `dispatcher` functions have exactly this shape too: the host
// calls them with the record's own address first.
using HostCallback = std::int32_t(ZINTREL_CALL*)(void* record, std::int32_t opcode, std::int32_t index,
                                                 std::int32_t value, void* pointer, float number);

} // namespace zintrel
