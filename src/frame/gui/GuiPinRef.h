#pragma once

#include <cstdint>

namespace zintrel {

class SEGUI_base;

// Names one pin of one GUI-side instance. It holds no pin value: every read
// asks the host anew through the owner, every write goes to the host at once.
class GuiPinRef {
public:
    GuiPinRef() noexcept = default;
    GuiPinRef(std::int32_t index, SEGUI_base* owner) noexcept : index(index), owner(owner) {}

    std::int32_t getIndex() const noexcept { return index; }
    SEGUI_base* getOwner() const noexcept { return owner; }
    void set(std::int32_t newIndex, SEGUI_base* newOwner) noexcept {
        index = newIndex;
        owner = newOwner;
    }

private:
    // The pin's index as the host counts the instance's pins.
    std::int32_t index = 0;
    // The instance through whose callHost every request of this reference goes.
    SEGUI_base* owner = nullptr;
};

} // namespace zintrel
