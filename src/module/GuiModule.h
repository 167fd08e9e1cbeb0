#pragma once

#include "frame/gui/SEGUI_base.h"

namespace zintrel {

// The module's GUI-side class: keeps the Animation Position pin and the List
// pin in step.
class GuiModule final : public SEGUI_base {
public:
    GuiModule(HostCallback callback, std::int32_t hostData) noexcept;
    ~GuiModule() override;

private:
    // True only while this instance's own handler is writing a pin, so that a
    // change the host reports back at once does not start a nested write.
    bool updating = false;
};

} // namespace zintrel
