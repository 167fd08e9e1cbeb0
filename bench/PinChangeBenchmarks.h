#pragma once

#include "bench/SummaryTable.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::bench {

// Registers, for every text of pinChangeTexts() and each of the two pins, one
// pin change through the loaded library and its floor: the same host requests
// sent directly, without the module. Adds their rows to the summary.
void registerPinChangeBenchmarks(const host::LoadedLibrary& library, SummaryTable& summary);

} // namespace zintrel::bench
