#pragma once

#include "abi/PinProperties.h"
#include "host/EmulatedHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::host {

// One pin declaration as the host read it through processing opcode 6.
struct DeclaredPin {
    std::int32_t index;
    PinProperties properties;
    std::string name; // copied at once, read no further than a bound
    bool getsProcessingSlot() const noexcept {
        return (properties.flags & pinFlagGui) == 0 || (properties.flags & pinFlagProcess) != 0;
    }
    bool isGuiPin() const noexcept { return (properties.flags & pinFlagGui) != 0; }
};

// Reads the declarations of a processing-side instance with opcode 6 from
// index 0 until the first refusal, and no further than `limit` declarations.
// `ended` tells whether a refusal ended the walk.
std::vector<DeclaredPin> walkDeclarations(EmulatedHost& host, void* record, std::int32_t limit, bool& ended);

// Creates a processing-side instance of `module`, walks its declarations and ends it.
std::vector<DeclaredPin> surveyDeclarations(EmulatedHost& host, std::int32_t module, std::int32_t limit = 256);

// Declares the pins of `module` to the host, so that its GUI-side instances
// hold the GUI pins with their datatypes.
void declareGuiPins(EmulatedHost& host, std::int32_t module, const std::vector<DeclaredPin>& pins);

// The text at `text`, read no further than `limit` bytes; `terminated` tells
// whether a zero came within them.
std::string boundedCopy(const char* text, std::size_t limit, bool& terminated);

} // namespace zintrel::host
