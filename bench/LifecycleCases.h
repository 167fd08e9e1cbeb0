#pragma once

#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::bench {

// `makeModule` followed by opcode 1, for each side, with the allocations
// each costs. Adds the table to the report; no target.
void measureLifecycle(const host::LoadedLibrary& library, const PairedRounds::Settings& settings,
                      BenchReport& report);

} // namespace zintrel::bench
