/*
 * Collects benchmark results and puts them together as Markdown on request. Sections and tables
 * are rendered at once into one body string, in the order of the calls, while flags and targets
 * are kept in lists, so markdown() can place them after the body whenever they were added. A
 * target's verdict is settled when it is added, and both the report and its headline count from
 * those verdicts. Rendering changes no state and can be repeated.
 */
#include "bench/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zintrel::bench {

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Pads each column to its longest cell so the raw text lines up too. Widths are counted in bytes,
// so a cell with multi-byte characters looks narrower than its column. A row's cells beyond the
// headings are dropped, and a short row is filled with empty ones.
std::string tableText(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headings.size(), 3);
    const auto widen = [&widths](const std::vector<std::string>& cells) {
        for (std::size_t column = 0; column < cells.size() && column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], cells[column].size());
        }
    };
    widen(headings);
    for (const auto& row : rows) {
        widen(row);
    }
    const auto line = [&widths](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string cell = column < cells.size() ? cells[column] : "";
            // The subtraction cannot wrap below zero, because every cell printed here has already
            // been through `widen`.
            text += " " + cell + std::string(widths[column] - cell.size(), ' ') + " |";
        }
        return text + "\n";
    };
    std::string text = line(headings) + "|";
    for (const std::size_t width : widths) {
        // The two extra dashes stand for the spaces on either side of a cell.
        text += std::string(width + 2, '-') + "|";
    }
    text += "\n";
    for (const auto& row : rows) {
        text += line(row);
    }
    return text;
}

} // namespace

void BenchReport::addSection(const std::string& title, const std::string& text) {
    body += "## " + title + "\n\n" + text + "\n";
}

void BenchReport::addTable(const std::string& title, const std::vector<std::string>& headings,
                           const std::vector<std::vector<std::string>>& rows) {
    body += "## " + title + "\n\n" + tableText(headings, rows) + "\n";
}

void BenchReport::addTarget(std::string what, std::string valueText, double value, double limit) {
    // Only `value` decides, and `valueText` is merely shown. A value equal to the limit is met,
    // while a NaN compares false and counts as missed.
    targets.push_back({std::move(what), std::move(valueText), value <= limit});
}

void BenchReport::addFlag(std::string what) { flagged.push_back(std::move(what)); }

std::string BenchReport::markdown() const {
    std::string floors = "## Floors to tighten\n\n";
    if (flagged.empty()) {
        floors += "None: in no case did the library beat the tighter true floor by the noise or more.\n\n";
    }
    for (const std::string& flag : flagged) {
        floors += "- " + flag + "\n";
    }
    if (!flagged.empty()) {
        floors += "\n";
    }
    std::vector<std::vector<std::string>> rows;
    for (const Target& target : targets) {
        rows.push_back({target.what, target.valueText, target.met ? "met" : "MISSED"});
    }
    return body + floors + "## Targets\n\n" + tableText({"target", "this run", "verdict"}, rows) + "\n" +
           formatted("%.0f", static_cast<double>(targets.size() - missedTargets())) + " of " +
           formatted("%.0f", static_cast<double>(targets.size())) + " targets met.\n";
}

std::string BenchReport::headline() const {
    const auto count = [](std::size_t n) { return formatted("%.0f", static_cast<double>(n)); };
    std::string text = "**" + count(targets.size() - missedTargets()) + " of " + count(targets.size()) +
                       " targets met**, each pin change against the tighter of its two true floors.\n\n";
    if (!flagged.empty()) {
        text += "**" + count(flagged.size()) + (flagged.size() == 1 ? " floor" : " floors") +
                " to tighten**: this run's library beat the tighter floor by the noise or more in " +
                (flagged.size() == 1 ? "one case" : count(flagged.size()) + " cases") +
                ", listed under \"Floors to tighten\"; the ratios of those cases bound nothing.\n\n";
    }
    return text;
}

std::size_t BenchReport::missedTargets() const {
    return static_cast<std::size_t>(
        std::count_if(targets.begin(), targets.end(), [](const Target& t) { return !t.met; }));
}

// The unit is chosen before rounding, so 999.96 prints as "1000.0 ns" and not as "1.00 us".
std::string BenchReport::time(double nanoseconds) {
    if (nanoseconds < 1e3) {
        return formatted("%.1f ns", nanoseconds);
    }
    if (nanoseconds < 1e6) {
        return formatted("%.2f us", nanoseconds / 1e3);
    }
    return formatted("%.2f ms", nanoseconds / 1e6);
}

// A median of 1.5 with quartiles 1.42 and 1.61 gives "1.50x (1.42-1.61)".
std::string BenchReport::ratio(const RatioSpread& spread) {
    return formatted("%.2fx", spread.median) + formatted(" (%.2f", spread.lowerQuartile) +
           formatted("-%.2f)", spread.upperQuartile);
}

std::string BenchReport::number(double value, int decimals) {
    // Any `decimals` other than 0 or 1 gives two decimals.
    return formatted(decimals == 0 ? "%.0f" : decimals == 1 ? "%.1f" : "%.2f", value);
}

} // namespace zintrel::bench
