#pragma once

#include "abi/PinProperties.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zintrel::host {

// One pin declaration as the host read it through processing opcode 6, and
// the host's rules about it.
struct DeclaredPin {
    // Bytes of a declaration's name the host reads at most.
    static constexpr std::size_t longestName = 1024;

    std::int32_t index = 0;
    PinProperties properties{};
    // Copied when the declaration is read, no further than `longestName`
    // bytes: the library's text need not outlive the instance that declared it.
    std::string name{};

    // The declaration at `index` as the library wrote it into `properties`.
    static DeclaredPin read(std::int32_t index, const PinProperties& properties);

    // A pin declared with the GUI flag: the GUI side's instances hold it.
    bool isGuiPin() const noexcept { return (properties.flags & pinFlagGui) != 0; }
    // A pin that takes a processing-side slot: every pin but a GUI pin
    // without the process flag.
    bool getsProcessingSlot() const noexcept { return !isGuiPin() || (properties.flags & pinFlagProcess) != 0; }
};

// How many processing-side slots the declarations take: the pin count an
// honest host answers with processing request 14.
std::int32_t processingSlotCount(std::span<const DeclaredPin> pins) noexcept;

} // namespace zintrel::host
