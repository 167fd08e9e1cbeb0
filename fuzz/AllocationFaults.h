#pragma once

#include <fuzzer/FuzzedDataProvider.h>

namespace zintrel::fuzz {

// Lets the input make one of the next four allocations fail, or every one
// from there on, before a call into the library; most inputs arm nothing.
void armAllocationFailure(FuzzedDataProvider& input);

} // namespace zintrel::fuzz
