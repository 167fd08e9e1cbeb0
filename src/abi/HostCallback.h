#pragma once

#include "abi/CallingConvention.h"

namespace zintrel {

// The host's request function, handed to the library at creation, and the
// shape of both records' dispatchers (the C header's SERequestFunction).
//
// `record` is the address of the requesting instance's host record (either
// side's); `opcode` names the request; `index`, `value`, `pointer` and `number`
// are its arguments, each sent as 0, null or 0.0 when the request does not
// use it. The result is the host's answer, passed back to the caller unchanged.
// The host calls a record's `dispatcher` with the record's own address first.
using HostCallback = ::SERequestFunction;

} // namespace zintrel
