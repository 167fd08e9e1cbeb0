// `zintrel-host play --sweep --svg FILE`: the sweep's table drawn as an SVG
// image, read back as XML and held to the table the same run printed.

#include "host/HostRunner.h"
#include "host/ProgramRun.h"
#include "support/XmlDocument.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zintrel::test {
namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The table's rows: the position's float bits and the item, or -2 for a row
// in which the module wrote nothing.
std::vector<std::pair<std::uint32_t, std::int32_t>> tableRows(const ProgramRun& run) {
    const std::regex row(R"(^\S+ \((0x[0-9A-F]{8})\) +(-?\d+|\(nothing written\))$)");
    std::vector<std::pair<std::uint32_t, std::int32_t>> rows;
    for (const std::string& line : run.outLines()) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            const std::string item = match[2];
            rows.emplace_back(static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)),
                              item[0] == '(' ? -2 : std::stoi(item));
        }
    }
    return rows;
}

class PlaySvgTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(image); }

    const std::filesystem::path image = temporaryFileOfThisProcess("play-sweep.svg");
};

// Every row the table shows with an item is a point that carries the
// position and the item, placed on linear scales with the positions across and
// the items up; the staircase runs along to each position, then to its item.
TEST_F(PlaySvgTest, TheImageHoldsThePointsTheTablePrints) {
    const ProgramRun run = runHost({builtLibrary(), "play", "--list", "red,green,blue,white", "--sweep",
                                    "-0.25:1.25:0.125", "--svg", image.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = tableRows(run);
    ASSERT_EQ(rows.size(), 13u) << run.out;
    const XmlDocument document = XmlDocument::parse(fileText(image));
    ASSERT_EQ(document.root().name, "svg");
    const auto circles = document.root().all("circle");
    ASSERT_EQ(circles.size(), rows.size());
    std::map<std::int32_t, double> heightOfItem;
    double previousX = -1.0;
    double step = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const XmlDocument::Element& circle = *circles[i];
        const float position = std::bit_cast<float>(rows[i].first);
        EXPECT_FLOAT_EQ(std::stof(circle.attribute("data-position")), position) << i;
        EXPECT_EQ(std::stoi(circle.attribute("data-item")), rows[i].second) << i;
        const double x = std::stod(circle.attribute("cx"));
        const double y = std::stod(circle.attribute("cy"));
        // The positions are a step apart: so are their points.
        if (i == 1) {
            step = x - previousX;
            EXPECT_GT(step, 0.0);
        } else if (i > 1) {
            EXPECT_NEAR(x - previousX, step, 0.2) << i;
        }
        previousX = x;
        const auto [placed, added] = heightOfItem.emplace(rows[i].second, y);
        EXPECT_NEAR(placed->second, y, 0.05) << "one height per item, row " << i;
    }
    // Items up, a step of height apart: -1 (past the last place), then 0 to 3.
    ASSERT_EQ(heightOfItem.size(), 5u);
    const double itemStep = heightOfItem[-1] - heightOfItem[0];
    EXPECT_GT(itemStep, 0.0);
    for (std::int32_t item = 0; item < 3; ++item) {
        EXPECT_NEAR(heightOfItem[item] - heightOfItem[item + 1], itemStep, 0.2) << item;
    }
    const auto lines = document.root().all("polyline");
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream points(lines[0]->attribute("points"));
    std::vector<std::string> vertices{std::istream_iterator<std::string>(points), std::istream_iterator<std::string>()};
    EXPECT_EQ(vertices.size(), 2 * rows.size() - 1) << "along, then up or down, at each position after the first";
}

// A one-item list is never written: the table says so at each row, and the
// image has no point and no staircase, though it is still a whole image.
TEST_F(PlaySvgTest, PositionsThatWriteNothingHaveNoPoint) {
    const ProgramRun run =
        runHost({builtLibrary(), "play", "--list", "solo", "--sweep", "0:1:0.25", "--svg", image.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = tableRows(run);
    ASSERT_EQ(rows.size(), 5u) << run.out;
    for (const auto& row : rows) {
        EXPECT_EQ(row.second, -2);
    }
    const XmlDocument document = XmlDocument::parse(fileText(image));
    EXPECT_TRUE(document.root().all("circle").empty());
    EXPECT_TRUE(document.root().all("polyline").empty());
}

TEST_F(PlaySvgTest, RefusesAnImageWithoutASweepAndAFileItCannotWrite) {
    const ProgramRun position = runHost({builtLibrary(), "play", "--position", "0.5", "--svg", image.string()});
    EXPECT_EQ(position.status, 2);
    EXPECT_NE(position.err.find("--svg draws a sweep"), std::string::npos) << position.err;
    EXPECT_FALSE(std::filesystem::exists(image));
    const std::string unwritable = (image.parent_path() / "no-such-folder" / "plot.svg").string();
    const ProgramRun missing = runHost({builtLibrary(), "play", "--svg", unwritable});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot write"), std::string::npos) << missing.err;
}

} // namespace
} // namespace zintrel::test
