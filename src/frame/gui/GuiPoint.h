#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstdint>

namespace zintrel {

// A point handed to GUI operations by value: the dispatcher builds it from the
// host's index (`x`) and value (`y`).
struct GuiPoint {
    std::int32_t x;
    std::int32_t y;
};

} // namespace zintrel
