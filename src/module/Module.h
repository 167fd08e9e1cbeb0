#pragma once

#include "frame/processing/SEModule_base.h"

namespace zintrel {

// The module's processing-side class. It does no processing of its own: both
// of its pins live on the GUI side.
class Module final : public SEModule_base {
public:
    Module(HostCallback callback, std::int32_t hostData) noexcept;
    ~Module() override;
};

} // namespace zintrel
