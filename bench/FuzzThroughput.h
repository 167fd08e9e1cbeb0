#pragma once

#include "bench/BenchReport.h"

#include <string>

namespace zintrel::bench {

// The validator's fuzz mode against the library, as its users run it: the
// program `zintrel-host fuzz` for `seconds` on 4 jobs with a fixed seed.
// Adds its sequences, actions and actions per second to the report, with
// the target of at least 20 000 actions per second; throws when the run
// gives no summary or finds something.
void measureFuzzThroughput(const std::string& hostProgram, const std::string& libraryPath, double seconds,
                           BenchReport& report);

} // namespace zintrel::bench
