#pragma once

#include <zintrel/frame/processing/SEModule_base.h>

#include <cstdint>

namespace amount {

// The processing side: it declares the three GUI pins and needs nothing else
// of the frame's defaults.
class AmountProcessing final : public zintrel::SEModule_base {
public:
    using SEModule_base::SEModule_base;

    bool getPinProperties(std::int32_t pinIndex, zintrel::PinProperties* properties) override;
};

} // namespace amount
