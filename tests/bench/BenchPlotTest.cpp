// BenchPlot: the pin-change table as an SVG image, read back as XML; and the
// tests' SVG reader, which must refuse what is not well-formed.

#include "bench/BenchPlot.h"

#include "support/XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zintrel {
namespace {

using bench::BenchPlot;
using test::XmlDocument;

double numberIn(const XmlDocument::Element& element, const std::string& key) {
    return std::stod(element.attribute(key));
}

// A polygon's or polyline's points, as pairs.
std::vector<std::pair<double, double>> pointsOf(const XmlDocument::Element& element) {
    std::vector<std::pair<double, double>> points;
    std::istringstream text(element.attribute("points"));
    std::string pair;
    while (text >> pair) {
        const std::size_t comma = pair.find(',');
        points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
    }
    return points;
}

// A known table of two pins, three list lengths a decade apart and the two
// targets' ratios: every value lands where a log-log plot puts it, each as
// the circle that carries it, and each pin's band runs from its tighter
// floor up to the target's ratio of it.
TEST(BenchPlot, AKnownTableGivesItsPointsOnLogScalesAndTheTargetBands) {
    const std::vector<BenchPlot::Case> cases = {
        {0, 10, 30.0, 32.0, 28.0, 1.2}, {0, 100, 60.0, 70.0, 55.0, 1.2}, {0, 1000, 400.0, 420.0, 380.0, 1.2},
        {1, 10, 26.0, 25.0, 27.0, 1.2}, {1, 100, 50.0, 52.0, 49.0, 1.2}, {1, 1000, 3000.0, 2900.0, 2950.0, 1.05},
    };
    BenchPlot plot;
    for (const BenchPlot::Case& c : cases) {
        plot.addCase(c);
    }
    const XmlDocument document = XmlDocument::parse(plot.svg());
    ASSERT_EQ(document.root().name, "svg");
    EXPECT_EQ(document.root().attribute("xmlns"), "http://www.w3.org/2000/svg");

    const auto circles = document.root().all("circle");
    ASSERT_EQ(circles.size(), cases.size() * 3);
    struct Placed {
        double x;
        double y;
    };
    const auto find = [&](std::int32_t pin, const std::string& series, std::size_t length) {
        for (const XmlDocument::Element* circle : circles) {
            if (circle->attribute("data-pin") == std::to_string(pin) && circle->attribute("data-series") == series &&
                circle->attribute("data-length") == std::to_string(length)) {
                return std::make_pair(Placed{numberIn(*circle, "cx"), numberIn(*circle, "cy")},
                                      numberIn(*circle, "data-nanoseconds"));
            }
        }
        throw std::runtime_error("no circle for pin " + std::to_string(pin) + ", " + series + ", length " +
                                 std::to_string(length));
    };
    // Two points fix each log scale; every other point must lie on it.
    const std::pair<Placed, double> lowPoint = find(0, "library", 10);
    const std::pair<Placed, double> highPoint = find(1, "library", 1000);
    const Placed low = lowPoint.first;
    const Placed high = highPoint.first;
    const double lowValue = lowPoint.second;
    const double highValue = highPoint.second;
    const auto xOf = [&](double length) { return low.x + (std::log10(length) - 1.0) / 2.0 * (high.x - low.x); };
    const auto yOf = [&](double nanoseconds) {
        return low.y + (std::log10(nanoseconds) - std::log10(lowValue)) /
                           (std::log10(highValue) - std::log10(lowValue)) * (high.y - low.y);
    };
    EXPECT_GT(high.x, low.x) << "lengths grow to the right";
    EXPECT_LT(high.y, low.y) << "times grow upwards";
    for (const BenchPlot::Case& c : cases) {
        const std::pair<const char*, double> series[] = {
            {"library", c.library}, {"zeroing floor", c.zeroingFloor}, {"sentinel floor", c.sentinelFloor}};
        for (const auto& [name, value] : series) {
            const auto [placed, carried] = find(c.pin, name, c.length);
            EXPECT_DOUBLE_EQ(carried, value) << name << " " << c.length;
            EXPECT_NEAR(placed.x, xOf(static_cast<double>(c.length)), 0.2) << name << " " << c.length;
            EXPECT_NEAR(placed.y, yOf(value), 0.2) << name << " " << c.length;
        }
    }

    const auto bands = document.root().all("polygon");
    ASSERT_EQ(bands.size(), 2u);
    for (const XmlDocument::Element* band : bands) {
        const std::int32_t pin = std::stoi(band->attribute("data-pin"));
        const auto points = pointsOf(*band);
        ASSERT_EQ(points.size(), 6u) << pin;
        // Up along the target, left to right, then back along the tighter floor.
        std::vector<BenchPlot::Case> pinCases;
        for (const BenchPlot::Case& c : cases) {
            if (c.pin == pin) {
                pinCases.push_back(c);
            }
        }
        for (std::size_t i = 0; i < pinCases.size(); ++i) {
            const BenchPlot::Case& c = pinCases[i];
            const double tighter = std::min(c.zeroingFloor, c.sentinelFloor);
            const auto& upper = points[i];
            const auto& lower = points[points.size() - 1 - i];
            EXPECT_NEAR(upper.first, xOf(static_cast<double>(c.length)), 0.2) << pin;
            EXPECT_NEAR(upper.second, yOf(c.limit * tighter), 0.2) << pin << " " << c.length;
            EXPECT_NEAR(lower.first, xOf(static_cast<double>(c.length)), 0.2) << pin;
            EXPECT_NEAR(lower.second, yOf(tighter), 0.2) << pin << " " << c.length;
        }
    }
}

TEST(BenchPlot, AnEmptyTableStillGivesAWellFormedImage) {
    const XmlDocument document = XmlDocument::parse(BenchPlot().svg());
    EXPECT_EQ(document.root().name, "svg");
    EXPECT_TRUE(document.root().all("circle").empty());
}

// The reader the plot tests lean on refuses each way a document can fail to
// be well-formed, and reads a sound one with its references decoded.
TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
    const char* const broken[] = {
        "<svg>",
        "<svg><g></svg></g>",
        "<svg width=3/>",
        "<svg a=\"1\" a=\"2\"/>",
        "<svg><text>a < b</text></svg>",
        "<svg><text>fish & chips</text></svg>",
        "<svg/><svg/>",
        "<svg a=\"1\"b=\"2\"/>",
        "",
    };
    for (const char* text : broken) {
        EXPECT_THROW(XmlDocument::parse(text), std::runtime_error) << text;
    }
    const XmlDocument sound = XmlDocument::parse(
        "<?xml version=\"1.0\"?>\n<!-- a note -->\n<svg a='x &amp; y'><text>a &lt; b</text><g/></svg>\n");
    EXPECT_EQ(sound.root().attribute("a"), "x & y");
    ASSERT_EQ(sound.root().all("text").size(), 1u);
    EXPECT_EQ(sound.root().all("text")[0]->text, "a < b");
    EXPECT_EQ(sound.root().all("g").size(), 1u);
}

// References by number decode to the character in UTF-8, whatever its
// length, and a CDATA section's text joins the element's own; a number too
// large for any character is refused rather than wrapped round to one.
TEST(XmlDocument, DecodesReferencesAndCdataIntoTheTree) {
    const XmlDocument document = XmlDocument::parse(
        "<svg a=\"&#65;&#xE9;&#x20AC;&#x1F600;\">x<!-- not text -->&#10;<![CDATA[<&]]><g>inner</g>y</svg>");
    EXPECT_EQ(document.root().attribute("a"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(document.root().text, "x\n<&y");
    EXPECT_THROW(XmlDocument::parse("<svg>&#4294967361;</svg>"), std::runtime_error) << "2^32 + 'A'";
}

} // namespace
} // namespace zintrel
