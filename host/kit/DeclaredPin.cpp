/*
 * Copies a pin declaration's name out of the library's memory and counts the pins that need
 * processing slots.
 */
#include "host/kit/DeclaredPin.h"

#include "host/kit/BoundedCopy.h"

#include <algorithm>
#include <utility>

namespace zintrel::host {

DeclaredPin DeclaredPin::read(std::int32_t index, const PinProperties& properties) {
    bool terminated = false;
    std::string name = boundedCopy(properties.name, longestName, terminated);
    return DeclaredPin{.index = index, .properties = properties, .name = std::move(name)};
}

// Two plain pins, one GUI pin and one GUI pin with the process flag make 3 slots.
std::int32_t processingSlotCount(std::span<const DeclaredPin> pins) noexcept {
    return static_cast<std::int32_t>(
        std::count_if(pins.begin(), pins.end(), [](const DeclaredPin& pin) { return pin.getsProcessingSlot(); }));
}

} // namespace zintrel::host
