#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// A sweep of `play` drawn as an SVG image: the positions across, the items the
// module selected up, each written value a point and the points joined as the
// staircase a list makes of the position (along to the next position, then up
// or down to its item). A position at which the module wrote nothing has no
// point, and the staircase breaks there. Every point is a circle that carries
// its values (data-position, data-item), for a reader or a test that would
// rather not measure pixels.
class StaircasePlot {
public:
    struct Row {
        float position;
        // The item the module wrote, or none.
        std::optional<std::int32_t> item;
    };

    void addRow(const Row& row) { rows.push_back(row); }
    std::string svg() const;

    static constexpr int width = 640;
    static constexpr int height = 400;

private:
    std::vector<Row> rows;
};

} // namespace zintrel::host
