#pragma once

#include "abi/CallingConvention.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// The description of one module, owned by the host and filled by
// `getModuleProperties`. The library writes `version` on every call and the
// other named fields only for a module index it knows; `reserved` and every
// byte past `version` keep what the host put there.
struct ModuleProperties {
    // Identifier text, NUL-terminated 8-bit, static for the library's life.
    const char* id;
    // Display name, NUL-terminated 8-bit, static for the library's life.
    const char* name;
    // About text, NUL-terminated 8-bit, lines separated by a single line feed.
    const char* about;
    // Never written or read by the library.
    std::int32_t reserved;
    // Module flags for the host; the library writes 0x100.
    std::int32_t flags;
    // Interface version for the host; the library writes 2230 on every call,
    // before it looks at the module index.
    std::int32_t version;
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(ModuleProperties) == 24);
static_assert(offsetof(ModuleProperties, id) == 0);
static_assert(offsetof(ModuleProperties, name) == 4);
static_assert(offsetof(ModuleProperties, about) == 8);
static_assert(offsetof(ModuleProperties, reserved) == 12);
static_assert(offsetof(ModuleProperties, flags) == 16);
static_assert(offsetof(ModuleProperties, version) == 20);
#endif

inline constexpr std::int32_t modulePropertiesVersion = 2230;
inline constexpr std::int32_t modulePropertiesFlags = 0x100;

} // namespace zintrel
