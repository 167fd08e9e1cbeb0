/*
 * Turns the collected cases into one SVG string by appending markup piece by piece. svg() first
 * gathers all lengths and times to fix two logarithmic scales in whole decades, and two lambdas
 * then map a length or a time to image coordinates for all that is plotted. It writes the grid,
 * the labels and then, pin by pin, the band, the lines with their circles and the legend, so later
 * shapes lie over earlier ones. Lengths and times must be above zero, because both scales take
 * their logarithm.
 */
#include "bench/BenchPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace zintrel::bench {

namespace {

// Margins around the plot area, which is left with 720 - 80 - 190 = 450 by 480 - 40 - 60 = 380
// units. The right one is the widest because the legend stands in it.
constexpr double left = 80.0;
constexpr double right = 190.0;
constexpr double top = 40.0;
constexpr double bottom = 60.0;
constexpr double plotWidth = BenchPlot::width - left - right;
constexpr double plotHeight = BenchPlot::height - top - bottom;

std::string number(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string coordinate(double value) { return number("%.1f", value); }

// Whole powers of ten about the values, at least one apart.
struct Decades {
    // With no values the axis runs from 1 to 10, so an empty plot still has a grid and fraction()
    // has a divisor of 1.
    int low = 0;
    int high = 1;

    static Decades about(const std::vector<double>& values) {
        Decades decades;
        if (values.empty()) {
            return decades;
        }
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        // Values from 30 to 4000 have logarithms of about 1.48 and 3.60, so the axis runs from
        // decade 1 to decade 4, that is from 10 to 10000.
        decades.low = static_cast<int>(std::floor(std::log10(*least)));
        // If every value is 100, floor and ceiling are both 2. Raising the high decade to 3 keeps
        // the divisor in fraction() from being zero.
        decades.high = std::max(static_cast<int>(std::ceil(std::log10(*most))), decades.low + 1);
        return decades;
    }
    // 0 at the low decade, 1 at the high one.
    double fraction(double value) const { return (std::log10(value) - low) / (high - low); }
};

// A power of ten as an axis shows it: 1, 10, ... 1k, 1M.
std::string decadeLabel(int decade, const char* unit) {
    static const char* const prefixes[] = {"", "k", "M", "G"};
    if (decade < 0) {
        return number("%g", std::pow(10.0, decade)) + unit;
    }
    // Decade 5 falls in group 1 and leaves 10 to the power 2, giving "100k". The cap keeps the
    // index inside the prefixes, so decade 12 reads "1000G".
    const int group = std::min(decade / 3, 3);
    return number("%.0f", std::pow(10.0, decade - 3 * group)) + prefixes[group] + unit;
}

// One line of the plot and how to read its value from a case. An empty `dashes` means a solid
// line: the dash attribute is then left out.
struct Series {
    const char* name;
    const char* dashes;
    double strokeWidth;
    std::function<double(const BenchPlot::Case&)> value;
};

// Every pin other than 0 shares the second colour.
const char* colourOf(std::int32_t pin) { return pin == 0 ? "#1f5fa8" : "#c45a00"; }

// The limit is a ratio to this floor: floors of 40 and 50 ns with a limit of 1.5 put the band
// between 40 and 60 ns.
double tighterOf(const BenchPlot::Case& c) { return std::min(c.zeroingFloor, c.sentinelFloor); }

} // namespace

void BenchPlot::addCase(const Case& measured) { cases.push_back(measured); }

std::string BenchPlot::svg() const {
    std::vector<double> lengths;
    std::vector<double> times;
    for (const Case& c : cases) {
        lengths.push_back(static_cast<double>(c.length));
        // The band's upper edge is included because it can lie above every measured time and would
        // otherwise leave the plot.
        times.insert(times.end(), {c.library, c.zeroingFloor, c.sentinelFloor, c.limit * tighterOf(c)});
    }
    const Decades across = Decades::about(lengths);
    const Decades up = Decades::about(times);
    const auto x = [&](double length) { return left + across.fraction(length) * plotWidth; };
    // SVG counts y downwards, so the fraction is turned over: the highest decade lands at 40 and
    // the lowest at 420.
    const auto y = [&](double nanoseconds) { return top + (1.0 - up.fraction(nanoseconds)) * plotHeight; };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + coordinate(left) +
           "\" y=\"24\" font-size=\"14\">A pin change against its true floors (list texts)</text>\n";

    // The grid and the axes' labels, one line per decade.
    svg += "<g class=\"grid\" stroke=\"#dddddd\">\n";
    for (int decade = across.low; decade <= across.high; ++decade) {
        const double at = x(std::pow(10.0, decade));
        svg += "<line x1=\"" + coordinate(at) + "\" y1=\"" + coordinate(top) + "\" x2=\"" + coordinate(at) +
               "\" y2=\"" + coordinate(top + plotHeight) + "\"/>\n";
    }
    for (int decade = up.low; decade <= up.high; ++decade) {
        const double at = y(std::pow(10.0, decade));
        svg += "<line x1=\"" + coordinate(left) + "\" y1=\"" + coordinate(at) + "\" x2=\"" +
               coordinate(left + plotWidth) + "\" y2=\"" + coordinate(at) + "\"/>\n";
    }
    svg += "</g>\n<g class=\"labels\" fill=\"#333333\">\n";
    for (int decade = across.low; decade <= across.high; ++decade) {
        svg += "<text x=\"" + coordinate(x(std::pow(10.0, decade))) + "\" y=\"" + coordinate(top + plotHeight + 18) +
               "\" text-anchor=\"middle\">" + decadeLabel(decade, "") + "</text>\n";
    }
    for (int decade = up.low; decade <= up.high; ++decade) {
        svg += "<text x=\"" + coordinate(left - 8) + "\" y=\"" + coordinate(y(std::pow(10.0, decade)) + 4) +
               "\" text-anchor=\"end\">" + decadeLabel(decade, "") + "</text>\n";
    }
    svg += "<text x=\"" + coordinate(left + plotWidth / 2) + "\" y=\"" + coordinate(height - 14.0) +
           "\" text-anchor=\"middle\">text length (characters, log scale)</text>\n";
    svg += "<text transform=\"translate(18 " + coordinate(top + plotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">ns per change (log scale)</text>\n</g>\n";

    // The map gives the pins in ascending order, and its copies can be sorted without disturbing
    // `cases`, which this const method may not change.
    std::map<std::int32_t, std::vector<Case>> byPin;
    for (const Case& c : cases) {
        byPin[c.pin].push_back(c);
    }
    const Series series[] = {
        {"library", "", 2.5, [](const Case& c) { return c.library; }},
        {"zeroing floor", "6 4", 1.2, [](const Case& c) { return c.zeroingFloor; }},
        {"sentinel floor", "2 3", 1.2, [](const Case& c) { return c.sentinelFloor; }},
    };
    double legendY = top + 10;
    for (auto& [pin, pinCases] : byPin) {
        // The lines and the band join points in the order given, so unsorted lengths would make
        // them run back and forth.
        std::sort(pinCases.begin(), pinCases.end(), [](const Case& a, const Case& b) { return a.length < b.length; });
        const std::string colour = colourOf(pin);
        const std::string pinText = std::to_string(pin);
        // The target: from the tighter floor up to its ratio of it.
        std::string band;
        for (const Case& c : pinCases) {
            band += coordinate(x(static_cast<double>(c.length))) + "," + coordinate(y(c.limit * tighterOf(c))) + " ";
        }
        // The lower edge runs backwards, from the longest text to the shortest, so that the
        // polygon closes as a ring instead of crossing itself.
        for (auto c = pinCases.rbegin(); c != pinCases.rend(); ++c) {
            band += coordinate(x(static_cast<double>(c->length))) + "," + coordinate(y(tighterOf(*c))) + " ";
        }
        svg += "<polygon class=\"target\" data-pin=\"" + pinText + "\" fill=\"" + colour +
               "\" fill-opacity=\"0.12\" stroke=\"none\" points=\"" + band + "\"/>\n";
        for (const Series& line : series) {
            std::string points;
            std::string circles;
            for (const Case& c : pinCases) {
                const double length = static_cast<double>(c.length);
                const double value = line.value(c);
                points += coordinate(x(length)) + "," + coordinate(y(value)) + " ";
                // Coordinates are rounded to a tenth of a unit, so the circle also carries the
                // value itself to six significant digits.
                circles += "<circle cx=\"" + coordinate(x(length)) + "\" cy=\"" + coordinate(y(value)) +
                           "\" r=\"3\" fill=\"" + colour + "\" data-pin=\"" + pinText + "\" data-series=\"" +
                           line.name + "\" data-length=\"" + std::to_string(c.length) + "\" data-nanoseconds=\"" +
                           number("%.6g", value) + "\"/>\n";
            }
            svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                   number("%.1f", line.strokeWidth) + "\"" +
                   (*line.dashes != '\0' ? std::string(" stroke-dasharray=\"") + line.dashes + "\"" : "") +
                   " points=\"" + points + "\"/>\n" + circles;
            svg += "<line x1=\"" + coordinate(left + plotWidth + 14) + "\" y1=\"" + coordinate(legendY) + "\" x2=\"" +
                   coordinate(left + plotWidth + 40) + "\" y2=\"" + coordinate(legendY) + "\" stroke=\"" + colour +
                   "\" stroke-width=\"" + number("%.1f", line.strokeWidth) + "\"" +
                   (*line.dashes != '\0' ? std::string(" stroke-dasharray=\"") + line.dashes + "\"" : "") + "/>\n";
            svg += "<text x=\"" + coordinate(left + plotWidth + 46) + "\" y=\"" + coordinate(legendY + 4) + "\">pin " +
                   pinText + ", " + line.name + "</text>\n";
            legendY += 18;
        }
        svg += "<rect x=\"" + coordinate(left + plotWidth + 14) + "\" y=\"" + coordinate(legendY - 6) +
               "\" width=\"26\" height=\"12\" fill=\"" + colour + "\" fill-opacity=\"0.12\"/>\n";
        svg += "<text x=\"" + coordinate(left + plotWidth + 46) + "\" y=\"" + coordinate(legendY + 4) + "\">pin " +
               pinText + ", target</text>\n";
        // Three series at 18 units each and this step put the next pin's entries 80 units lower:
        // the first pin starts at 50, the second at 130.
        legendY += 26;
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace zintrel::bench
