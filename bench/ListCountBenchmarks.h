#pragma once

#include "bench/SummaryTable.h"

namespace zintrel::bench {

// Registers `itemCount` over a 1 MiB list text and, as its floor, a plain
// count of "," over a buffer of the same 16-bit characters. Links the list
// code directly rather than going through the library.
void registerListCountBenchmarks(SummaryTable& summary);

} // namespace zintrel::bench
