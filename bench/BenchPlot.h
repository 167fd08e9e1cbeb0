#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::bench {

// The pin-change table drawn as an SVG image: nanoseconds per change against
// the text's length in characters, both on log scales; for each pin a line
// of the library beside a line of each true floor, and the band from the
// tighter floor up to the target's ratio of it shaded, so that a library
// point inside its band meets the target. Every point is a circle that
// carries its values (data-pin, data-series, data-length, data-nanoseconds),
// for a reader or a test that would rather not measure pixels.
class BenchPlot {
public:
    // One measured case: the text's length, the library's and both floors'
    // median times, and the target's ratio to the tighter floor.
    struct Case {
        std::int32_t pin;
        std::size_t length;
        double library;
        double zeroingFloor;
        double sentinelFloor;
        double limit;
    };

    void addCase(const Case& measured);
    // The whole image; an image with no case still has its axes.
    std::string svg() const;

    static constexpr int width = 720;
    static constexpr int height = 480;

private:
    std::vector<Case> cases;
};

} // namespace zintrel::bench
