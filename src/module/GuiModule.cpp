#include "module/GuiModule.h"

namespace zintrel {

GuiModule::GuiModule(HostCallback callback, std::int32_t hostData) noexcept : SEGUI_base(callback, hostData) {}

GuiModule::~GuiModule() = default;

} // namespace zintrel
