#pragma once

#include "frame/gui/SEGUI_base.h"

#include <cstdint>

namespace zintrel {

// The module's GUI-side class: keeps the Animation Position pin and the List
// pin in step. A new position selects the first list item whose place is at
// or above it; a new list selection moves the position to the item's place.
class GuiModule final : public SEGUI_base {
public:
    GuiModule(HostCallback callback, std::int32_t hostData) noexcept;
    ~GuiModule() override;

    // Reads the list text, the list value and the position on every call,
    // then writes the other pin, unless this instance is already writing one
    // or the list has fewer than two items. The host may report the write
    // back before it returns; that nested call reads and writes nothing.
    // Its requests, the buffer and the list code's pass are put in line into
    // it.
    [[gnu::flatten]] void guiPinChanged(GuiPinRef* pin) override;

private:
    static constexpr std::int32_t positionPin = 0;
    static constexpr std::int32_t listPin = 1;

    // True only while this instance's own handler is writing a pin, so that a
    // change the host reports back at once does not start a nested write.
    bool updating = false;
};

} // namespace zintrel
