#pragma once

namespace zintrel::host {

// Which side an instance, and its record, belongs to.
enum class Side { processing, gui, unknown };

// The side in the host's messages: "processing", "GUI" or "unknown".
constexpr const char* sideName(Side side) noexcept {
    switch (side) {
    case Side::processing: return "processing";
    case Side::gui: return "GUI";
    case Side::unknown: break;
    }
    return "unknown";
}

} // namespace zintrel::host
