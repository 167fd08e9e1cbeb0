#pragma once

#include "bench/SummaryReporter.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zintrel::bench {

// One line of the summary: a benchmark, the benchmark that is its floor (if
// any), and the targets it is read against.
struct SummaryRow {
    std::string label;
    std::string caseName;
    std::string floorName;                 // empty: no floor
    std::optional<double> maxFloorRatio;   // time / floor time at most this
    std::optional<double> maxAllocations;  // heap allocations per operation at most this
    std::string comparedName;              // another case this one is held against
    std::string comparedLabel;
    std::optional<double> maxComparedRatio; // time / compared case's time at most this
    std::optional<double> expectedWrites;   // pin writes per operation of a valid measurement
};

// The table `make bench` ends with: case, time per operation, its floor's
// time, the ratio of the two, allocations and pin writes per operation, and
// each target with whether this run met it.
class SummaryTable {
public:
    void add(SummaryRow row);
    void print(const SummaryReporter& results, std::ostream& out) const;

private:
    std::vector<SummaryRow> rows;
};

} // namespace zintrel::bench
