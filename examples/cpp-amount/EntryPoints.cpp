// The library's two exports. Nothing thrown may reach the host, and nothing
// is thrown: an instance that cannot be had is a refusal (null).
#include "AmountGui.h"
#include "AmountProcessing.h"

#include <new>

namespace {

template <typename Instance>
void* makeInstance(zintrel::HostCallback callback, std::int32_t hostData) {
    // The host ends the instance's life with opcode 1, through the frame.
    // The nothrow form answers null when memory has run out, where the
    // throwing one would raise an exception, which itself needs memory.
    Instance* instance = new (std::nothrow) Instance(callback, hostData);
    return instance != nullptr ? instance->hostRecord() : nullptr;
}

} // namespace

ZINTREL_EXPORT std::int32_t ZINTREL_CALL getModuleProperties(std::int32_t moduleIndex,
                                                             ModuleProperties* properties) noexcept {
    properties->version = ZINTREL_MODULE_PROPERTIES_VERSION;
    if (moduleIndex != 0) {
        return 0;
    }
    properties->id = "Example-Amount";
    properties->name = "Amount";
    properties->about = "An amount as a fraction and as a percentage\nan example of the Zintrel SDK";
    properties->flags = ZINTREL_MODULE_PROPERTIES_FLAGS;
    return 1;
}

ZINTREL_EXPORT void* ZINTREL_CALL makeModule(std::int32_t moduleIndex, std::int32_t instanceType,
                                             SERequestFunction callback, std::int32_t hostData) noexcept {
    if (moduleIndex != 0) {
        return nullptr;
    }
    try {
        switch (instanceType) {
        case ZINTREL_INSTANCE_PROCESSING: return makeInstance<amount::AmountProcessing>(callback, hostData);
        case ZINTREL_INSTANCE_GUI: return makeInstance<amount::AmountGui>(callback, hostData);
        default: return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}
