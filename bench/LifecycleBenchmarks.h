#pragma once

#include "bench/SummaryTable.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::bench {

// Registers creating an instance with `makeModule` and ending it with opcode 1,
// for each side, through the loaded library.
void registerLifecycleBenchmarks(const host::LoadedLibrary& library, SummaryTable& summary);

} // namespace zintrel::bench
