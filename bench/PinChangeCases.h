#pragma once

#include "bench/BenchPlot.h"
#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "host/kit/LoadedLibrary.h"

#include <string>

namespace zintrel::bench {

// The pin-change measurements: every text of pinChangeTexts() on each pin,
// each against its floors in the same rounds (the copy-only floor and the two
// true floors, the zeroing one and the sentinel one), and the two ranges
// against each other. The library's instance and each floor have a lean host
// of their own. Adds the table, the targets (against the tighter true floor)
// and a flag for each case in which the library beats that floor to the
// report, and each list text's case to the plot.
void measurePinChanges(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report,
                       BenchPlot& plot);

// Time per pin 0 change against the text's length (list form, 10 to
// 1 000 000 characters) and against the range's extent, each beside its true
// floors. Adds the two tables, and a flag for each floor the library beats, to
// the report.
void measureGrowth(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report);

// For a profiler, nothing timed: `changes` changes of each pin with the
// pin-change text named `textName` (e.g. "list4"), by the library's
// instance, then by the zeroing floor, the sentinel floor and the copy floor. False when no
// text has that name.
bool runChangesForProfile(const host::LoadedLibrary& library, const std::string& textName, int changes);

} // namespace zintrel::bench
