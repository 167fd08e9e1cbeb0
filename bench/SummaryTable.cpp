/*
 * Turns queued rows and the reporter's kept results into an aligned text table with a verdict for
 * each target. Rows refer to benchmarks by name only and are resolved at print time, so printing
 * has to follow the benchmark runs. Each row becomes a list of cells first, because the column
 * widths depend on every line that will be shown.
 */
#include "bench/SummaryTable.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zintrel::bench {

namespace {

// The format must consume exactly one double; output beyond 63 characters is cut off.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The unit is chosen before rounding: 1500 gives "1.50 us", while 999.97 still gives "1000.0 ns".
std::string formatTime(double nanoseconds) {
    if (nanoseconds < 1e3) {
        return formatted("%.1f ns", nanoseconds);
    }
    if (nanoseconds < 1e6) {
        return formatted("%.2f us", nanoseconds / 1e3);
    }
    return formatted("%.2f ms", nanoseconds / 1e6);
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

// An empty result keeps a counter that was not recorded apart from one that is zero.
std::optional<double> counter(const BenchResult& result, const std::string& name) {
    const auto found = result.counters.find(name);
    if (found == result.counters.end()) {
        return std::nullopt;
    }
    return found->second;
}

struct Cells {
    std::vector<std::string> values;
};

// Every branch adds the same number of cells, dashes included, so the values stay under the
// headings that print lists in the same order.
Cells cellsFor(const SummaryRow& row, const BenchResult& measured, const SummaryReporter& results) {
    Cells cells{{row.label, formatTime(measured.nanosecondsPerOperation)}};
    std::vector<std::string> targets;

    // A floor that is unnamed and one that has no result are treated alike: two dashes and no
    // ratio verdict.
    const auto floor = row.floorName.empty() ? std::nullopt : results.result(row.floorName);
    if (floor) {
        const double ratio = measured.nanosecondsPerOperation / floor->nanosecondsPerOperation;
        cells.values.push_back(formatTime(floor->nanosecondsPerOperation));
        cells.values.push_back(formatted("%.2fx", ratio));
        if (row.maxFloorRatio) {
            // The verdict uses the unrounded ratio, so 1.204 shows as "1.20x" yet misses a limit
            // of 1.2.
            targets.push_back(formatted("ratio <= %g: ", *row.maxFloorRatio) + verdict(ratio <= *row.maxFloorRatio));
        }
    } else {
        cells.values.insert(cells.values.end(), {"-", "-"});
    }

    const auto allocations = counter(measured, "allocs");
    cells.values.push_back(allocations ? formatted("%.2f", *allocations) : "-");
    if (allocations && row.maxAllocations) {
        targets.push_back(formatted("allocs <= %g: ", *row.maxAllocations) +
                          verdict(*allocations <= *row.maxAllocations));
    }
    const auto writes = counter(measured, "writes");
    cells.values.push_back(writes ? formatted("%.2f", *writes) : "-");
    // A pin change that wrote nothing did not do the module's work, and its
    // time says nothing about the targets.
    if (row.expectedWrites && (!writes || *writes != *row.expectedWrites)) {
        // Goes in front so that it is read before the other verdicts, which stay in the cell. The
        // match is exact, and a missing counter fails it too.
        targets.insert(targets.begin(), formatted("MISSED: not %g pin write per change", *row.expectedWrites));
    }

    // This comparison has no column of its own; without a result for the other case, its target is
    // left out.
    const auto compared = row.comparedName.empty() ? std::nullopt : results.result(row.comparedName);
    if (compared && row.maxComparedRatio) {
        const double ratio = measured.nanosecondsPerOperation / compared->nanosecondsPerOperation;
        // With 110 ns against 100 ns and a limit of 1.2, the text starts with "1.10x", then the
        // label, then "<= 1.2: met".
        targets.push_back(formatted("%.2fx ", ratio) + row.comparedLabel +
                          formatted(" <= %g: ", *row.maxComparedRatio) + verdict(ratio <= *row.maxComparedRatio));
    }

    std::string joined;
    for (const std::string& target : targets) {
        joined += (joined.empty() ? "" : "; ") + target;
    }
    cells.values.push_back(joined.empty() ? "-" : joined);
    return cells;
}

} // namespace

void SummaryTable::add(SummaryRow row) { rows.push_back(std::move(row)); }

void SummaryTable::print(const SummaryReporter& results, std::ostream& out) const {
    const std::vector<std::string> headings{"case", "time/op", "floor/op", "ratio", "allocs/op", "writes/op",
                                            "targets"};
    std::vector<Cells> lines{{headings}};
    // Rows whose benchmark was filtered out are left out.
    for (const SummaryRow& row : rows) {
        if (const auto measured = results.result(row.caseName)) {
            lines.push_back(cellsFor(row, *measured, results));
        }
    }
    // Sized by the headings and indexed by each line's cells, so no line may have more cells than
    // there are headings.
    std::vector<std::size_t> widths(headings.size(), 0);
    for (const Cells& line : lines) {
        for (std::size_t column = 0; column < line.values.size(); ++column) {
            widths[column] = std::max(widths[column], line.values[column].size());
        }
    }
    // The padding is an unsigned subtraction, which holds only because the widths were taken over
    // all these lines beforehand.
    const auto printLine = [&](const Cells& line) {
        std::string text = "|";
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string value = column < line.values.size() ? line.values[column] : "";
            // The case name reads left to right, the numbers line up on the right.
            const std::string fill(widths[column] - value.size(), ' ');
            text += " " + (column == 0 || column + 1 == widths.size() ? value + fill : fill + value) + " |";
        }
        out << text << '\n';
    };
    out << '\n';
    printLine(lines.front());
    std::string rule = "|";
    for (const std::size_t width : widths) {
        // The two extra dashes cover the space on either side of a cell, keeping the bars aligned.
        rule += std::string(width + 2, '-') + "|";
    }
    out << rule << '\n';
    for (std::size_t line = 1; line < lines.size(); ++line) {
        printLine(lines[line]);
    }
    out.flush();
}

} // namespace zintrel::bench
