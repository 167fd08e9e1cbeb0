#include "module/Module.h"

namespace zintrel {

Module::Module(HostCallback callback, std::int32_t hostData) noexcept : SEModule_base(callback, hostData) {}

Module::~Module() = default;

} // namespace zintrel
