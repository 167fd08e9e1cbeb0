#pragma once

#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"

namespace zintrel::bench {

// `itemCount` over a 1 MiB list text (the list code linked into this
// program), in the same rounds as an SSE2 pass that only reads the same
// buffer and a memcpy of it. Adds the table and the target to the report.
void measureListCount(const PairedRounds::Settings& settings, BenchReport& report);

} // namespace zintrel::bench
