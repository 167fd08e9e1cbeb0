#pragma once

#include "abi/CallingConvention.h"

#include <cstdint>

namespace zintrel {

// The description of one module, owned by the host and filled by
// `getModuleProperties`. The library writes `version` on every call and the
// other named fields only for a module index it knows; `reserved` and every
// byte past `version` keep what the host put there. The record and its layout
// are the C header's.
using ::ModuleProperties;

// Interface version for the host, written on every call before the module
// index is looked at, and the module flags the library writes.
inline constexpr std::int32_t modulePropertiesVersion = ZINTREL_MODULE_PROPERTIES_VERSION;
inline constexpr std::int32_t modulePropertiesFlags = ZINTREL_MODULE_PROPERTIES_FLAGS;

} // namespace zintrel
