#pragma once

#include "bench/BenchReport.h"

#include <string>
#include <vector>

namespace zintrel::bench {

// One target's validator on one target's library: the command that runs
// `zintrel-host check LIBRARY --json` there (under wine for Windows).
struct ValidatorTarget {
    std::string name;
    std::vector<std::string> command;
};

// The validator's own speed: `check` on our library, `runs` times for each
// target, the whole run's wall time and the validator's own total, and each
// check's time (the median over the runs, as the report gives it), slowest
// first with its share of the total, so that a slow check shows. Adds a
// table per target to the report; a run that does not end with a JSON
// report of passed checks is a std::runtime_error.
void measureValidator(const std::vector<ValidatorTarget>& targets, int runs, BenchReport& report);

} // namespace zintrel::bench
