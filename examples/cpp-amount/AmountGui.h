#pragma once

#include <zintrel/frame/gui/SEGUI_base.h>

namespace amount {

// The GUI side: keeps the Amount (0 to 1) and the Percent (0 to 100) pins in
// step, the Saturated pin at 1 exactly when the amount is at either end, and
// the Shown pin's text at the percent ("42 %").
// A changed amount sets the percent, rounded; a changed percent sets the
// amount. Values outside the range are clamped into it.
class AmountGui final : public zintrel::SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;

    // The host may report each write back before the write returns; while
    // this instance is writing, such a nested change reads and writes nothing.
    void guiPinChanged(zintrel::GuiPinRef* pin) override;

private:
    void showAmount(float amount);

    bool updating = false;
};

} // namespace amount
