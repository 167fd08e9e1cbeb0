#pragma once

#include "abi/CallingConvention.h"
#include "abi/HostCallback.h"
#include "abi/ModuleProperties.h"

#include <cstdint>

namespace zintrel {

// Instance types that `makeModule` accepts.
enum class InstanceType : std::int32_t {
    processing = ZINTREL_INSTANCE_PROCESSING, // a processing-side instance; `makeModule` answers its SEModuleRecord
    gui = ZINTREL_INSTANCE_GUI,               // a GUI-side instance; `makeModule` answers its SEGUIRecord
};

// The two functions the library exports, undecorated, as a host resolves them
// by name. `getModuleProperties` answers 1 and fills `properties` for a module
// index the library contains, else 0; `makeModule` answers the address of the
// new instance's host record, or null.
using GetModulePropertiesFunction = ::SEGetModulePropertiesFunction;
using MakeModuleFunction = ::SEMakeModuleFunction;

inline constexpr const char* getModulePropertiesName = ZINTREL_GET_MODULE_PROPERTIES_NAME;
inline constexpr const char* makeModuleName = ZINTREL_MAKE_MODULE_NAME;

} // namespace zintrel
