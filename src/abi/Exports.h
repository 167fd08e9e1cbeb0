#pragma once

#include "abi/CallingConvention.h"
#include "abi/HostCallback.h"
#include "abi/ModuleProperties.h"

#include <cstdint>

namespace zintrel {

// Instance types that `makeModule` accepts.
enum class InstanceType : std::int32_t {
    processing = 1, // a processing-side instance; `makeModule` answers its SEModuleRecord
    gui = 2,        // a GUI-side instance; `makeModule` answers its SEGUIRecord
};

// The two functions the library exports, undecorated, as a host resolves them
// by name. `getModuleProperties` answers 1 and fills `properties` for a module
// index the library contains, else 0; `makeModule` answers the address of the
// new instance's host record, or null.
using GetModulePropertiesFunction = std::int32_t(ZINTREL_CALL*)(std::int32_t moduleIndex,
                                                                ModuleProperties* properties);
using MakeModuleFunction = void*(ZINTREL_CALL*)(std::int32_t moduleIndex, std::int32_t instanceType,
                                                HostCallback callback, std::int32_t hostData);

inline constexpr const char* getModulePropertiesName = "getModuleProperties";
inline constexpr const char* makeModuleName = "makeModule";

} // namespace zintrel
