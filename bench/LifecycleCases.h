#pragma once

#include "abi/Exports.h"
#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdint>

namespace zintrel::bench {

// `makeModule` followed by opcode 1, for each side, with the allocations
// each costs, on the lean host. Adds the table to the report; no target.
void measureLifecycle(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report);

// The heap allocations of creating and ending one instance of `type`, or -1
// when ending it did not release all of them.
std::int64_t allocationsOfCreateAndEnd(const host::LoadedLibrary& library, InstanceType type);

} // namespace zintrel::bench
