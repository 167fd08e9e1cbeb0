#pragma once

#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::bench {

// The pin-change measurements: every text of pinChangeTexts() on each pin,
// each against its two floors in the same rounds (the copy-only floor and
// the true floor), the two ranges against each other, and the growth tables
// (text length and range extent against the true floor). Adds their tables
// and targets to the report.
void measurePinChanges(const host::LoadedLibrary& library, const PairedRounds::Settings& settings,
                       BenchReport& report);

// Time per pin 0 change against the text's length (list form, 10 to
// 1 000 000 characters) and against the range's extent, each beside its true
// floor. Adds the two tables to the report.
void measureGrowth(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report);

} // namespace zintrel::bench
