#include "module/EntryPoints.h"

#include "module/GuiModule.h"
#include "module/Module.h"
#include "module/ProjectVersion.h"

#include <new>
#include <type_traits>

namespace {

using namespace zintrel;

constexpr const char* moduleId = "Zintrel";
// The release's version, which the build names once.
constexpr const char* moduleName = "Zintrel v" ZINTREL_VERSION;
constexpr const char* moduleAbout = "Cycle through a list with a bitmap image\n"
                                    "version " ZINTREL_VERSION "\n"
                                    "by Vardeko\n"
                                    "\n"
                                    "https://zintrel.example";

// The instance is handed to the host, which ends its life with opcode 1; the
// record address is the host's handle on it. Null when there is no memory for
// it: the frame's allocation reports that rather than throwing, so that no
// exception is ever raised on the host's thread.
template <typename Instance>
void* makeInstance(HostCallback callback, std::int32_t hostData) noexcept {
    static_assert(std::is_nothrow_constructible_v<Instance, HostCallback, std::int32_t>);
    Instance* instance = new (std::nothrow) Instance(callback, hostData);
    return instance != nullptr ? instance->hostRecord() : nullptr;
}

} // namespace

ZINTREL_EXPORT std::int32_t ZINTREL_CALL getModuleProperties(std::int32_t moduleIndex,
                                                             ModuleProperties* properties) noexcept {
    properties->version = modulePropertiesVersion;
    if (moduleIndex != 0) {
        return 0;
    }
    properties->id = moduleId;
    properties->name = moduleName;
    properties->about = moduleAbout;
    properties->flags = modulePropertiesFlags;
    return 1;
}

ZINTREL_EXPORT void* ZINTREL_CALL makeModule(std::int32_t moduleIndex, std::int32_t instanceType, HostCallback callback,
                                             std::int32_t hostData) noexcept {
    if (moduleIndex != 0) {
        return nullptr;
    }
    switch (static_cast<InstanceType>(instanceType)) {
    case InstanceType::processing: return makeInstance<Module>(callback, hostData);
    case InstanceType::gui: return makeInstance<GuiModule>(callback, hostData);
    }
    return nullptr;
}
