#pragma once

#include "frame/processing/SEModule_base.h"

namespace zintrel {

// The module's processing-side class. It does no processing of its own: it
// declares the module's two pins, both GUI pins kept in step by the GUI side,
// and tells the host when it has opened.
class Module final : public SEModule_base {
public:
    Module(HostCallback callback, std::int32_t hostData) noexcept;
    ~Module() override;

    // The frame's pin set-up, then request 10, last; answers the host's
    // answer to request 10.
    std::int32_t open() override;
    // Pin 0 "Animation Position" and pin 1 "List"; false and an untouched
    // record for every other index.
    bool getPinProperties(std::int32_t pinIndex, PinProperties* properties) override;
};

} // namespace zintrel
