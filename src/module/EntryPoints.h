#pragma once

#include "abi/Exports.h"

// The library's two exports. Neither throws nor lets anything out: the host
// sees 0 or null. Either may be called on any thread, also while instances
// are in use on another: they touch no state of the library's.
extern "C" {
ZINTREL_EXPORT std::int32_t ZINTREL_CALL getModuleProperties(std::int32_t moduleIndex,
                                                             zintrel::ModuleProperties* properties) noexcept;
ZINTREL_EXPORT void* ZINTREL_CALL makeModule(std::int32_t moduleIndex, std::int32_t instanceType,
                                             zintrel::HostCallback callback, std::int32_t hostData) noexcept;
}
