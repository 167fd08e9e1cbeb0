/*
 * Builds an SVG text from the rows added so far. It first finds the range of positions and of
 * written items, makes a linear scale for each, and then appends the axes, the labels, the
 * staircase lines and the points in that order. The rows are left unchanged, so the image can be
 * asked for again after more rows are added.
 */
#include "host/cli/StaircasePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zintrel::host {

namespace {

// Margins in pixels around the plot area, which is left with 640 - 70 - 30 = 540 across and 400 -
// 40 - 56 = 304 down.
constexpr double left = 70.0;
constexpr double right = 30.0;
constexpr double top = 40.0;
constexpr double bottom = 56.0;
constexpr double plotWidth = StaircasePlot::width - left - right;
constexpr double plotHeight = StaircasePlot::height - top - bottom;
// The most labels an axis carries; a longer one labels every few values.
constexpr int mostLabels = 10;

std::string number(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string coordinate(double value) { return number("%.1f", value); }

// A linear scale from `low` to `high`, widened to a span of 1 when they meet.
struct Scale {
    double low;
    double high;

    // Equal ends would make `fraction` divide by zero. With 3 and 3 the scale runs from 3 to 4,
    // and the value 3 sits at its low end.
    Scale(double low, double high) : low(low), high(high > low ? high : low + 1.0) {}
    double fraction(double value) const { return (value - low) / (high - low); }
};

} // namespace

std::string StaircasePlot::svg() const {
    // These ranges stand when there are no rows, or no written item, so an empty plot still has
    // axes from 0 to 1.
    double firstPosition = 0.0;
    double lastPosition = 1.0;
    std::int32_t leastItem = 0;
    std::int32_t mostItem = 1;
    if (!rows.empty()) {
        const auto [least, most] = std::minmax_element(
            rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.position < b.position; });
        firstPosition = least->position;
        lastPosition = most->position;
    }
    // The first written item replaces both defaults; without the flag, items 5 to 9 would be drawn
    // on a scale that starts at 0.
    bool anyItem = false;
    for (const Row& row : rows) {
        if (row.item) {
            leastItem = anyItem ? std::min(leastItem, *row.item) : *row.item;
            mostItem = anyItem ? std::max(mostItem, *row.item) : *row.item;
            anyItem = true;
        }
    }
    const Scale across(firstPosition, lastPosition);
    const Scale up(leastItem, mostItem);
    const auto x = [&](double position) { return left + across.fraction(position) * plotWidth; };
    // SVG counts y downward, so the fraction is turned round: the least item lies at 40 + 304 =
    // 344 and the greatest at 40.
    const auto y = [&](double item) { return top + (1.0 - up.fraction(item)) * plotHeight; };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + coordinate(left) + "\" y=\"24\" font-size=\"14\">The item selected at each position</text>\n";

    svg += "<g class=\"axes\" stroke=\"#999999\">\n<line x1=\"" + coordinate(left) + "\" y1=\"" +
           coordinate(top + plotHeight) + "\" x2=\"" + coordinate(left + plotWidth) + "\" y2=\"" +
           coordinate(top + plotHeight) + "\"/>\n<line x1=\"" + coordinate(left) + "\" y1=\"" + coordinate(top) +
           "\" x2=\"" + coordinate(left) + "\" y2=\"" + coordinate(top + plotHeight) + "\"/>\n</g>\n";
    svg += "<g class=\"labels\" fill=\"#333333\">\n";
    for (int tick = 0; tick <= mostLabels; ++tick) {
        const double position = across.low + (across.high - across.low) * tick / mostLabels;
        svg += "<text x=\"" + coordinate(x(position)) + "\" y=\"" + coordinate(top + plotHeight + 18) +
               "\" text-anchor=\"middle\">" + number("%g", position) + "</text>\n";
    }
    const double itemSpan = up.high - up.low;
    // Whole steps of at least 1, since items are integers. A span of 25 gives ceil(2.5) = 3 and
    // labels at 0, 3 and so on up to 24, so the top item may go without a label.
    const double itemStep = std::max(1.0, std::ceil(itemSpan / mostLabels));
    for (double item = up.low; item <= up.high; item += itemStep) {
        svg += "<text x=\"" + coordinate(left - 8) + "\" y=\"" + coordinate(y(item) + 4) + "\" text-anchor=\"end\">" +
               number("%.0f", item) + "</text>\n";
    }
    svg += "<text x=\"" + coordinate(left + plotWidth / 2) + "\" y=\"" + coordinate(height - 12.0) +
           "\" text-anchor=\"middle\">position</text>\n";
    svg += "<text transform=\"translate(18 " + coordinate(top + plotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">selected item</text>\n</g>\n";

    // The staircase, a polyline for each run of positions with a written
    // item, then the points.
    std::string steps;
    // The last row of the current run, or null when the next written item starts a new one.
    const Row* previous = nullptr;
    // Writes out the points gathered so far and empties them, so several gaps in a row add no
    // empty polylines.
    const auto endRun = [&] {
        if (!steps.empty()) {
            svg += "<polyline class=\"staircase\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.5\" points=\"" +
                   steps + "\"/>\n";
        }
        steps.clear();
    };
    // Points are joined in the order the rows were added; nothing here sorts them by position.
    for (const Row& row : rows) {
        if (!row.item) {
            endRun();
            previous = nullptr;
            continue;
        }
        // The extra point goes along to the new position at the old item, before the step up or
        // down. Item 1 at 0 and item 3 at 0.5 give (0, 1), (0.5, 1), (0.5, 3).
        if (previous != nullptr) {
            steps += coordinate(x(row.position)) + "," + coordinate(y(*previous->item)) + " ";
        }
        steps += coordinate(x(row.position)) + "," + coordinate(y(*row.item)) + " ";
        previous = &row;
    }
    // The last run has no gap after it to end it.
    endRun();
    // Drawn after the lines so that the points lie on top. A run of a single position shows by its
    // circle alone, as its polyline has no length.
    for (const Row& row : rows) {
        if (row.item) {
            // Nine significant digits are enough to read the same float back.
            svg += "<circle cx=\"" + coordinate(x(row.position)) + "\" cy=\"" + coordinate(y(*row.item)) +
                   "\" r=\"3\" fill=\"#1f5fa8\" data-position=\"" + number("%.9g", row.position) + "\" data-item=\"" +
                   std::to_string(*row.item) + "\"/>\n";
        }
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace zintrel::host
