#include "module/Module.h"

#include <iterator>

namespace zintrel {

namespace {

// Pin declarations of the module. The names are static: the host may keep
// their addresses for as long as the library is loaded.
struct PinDeclaration {
    const char* name;
    std::int32_t direction;
    std::int32_t datatype;
    std::int32_t flags;
};

// Both pins are GUI pins, so the processing side sets up no slot for either.
constexpr PinDeclaration pinDeclarations[] = {
    {"Animation Position", directionIn, datatypeFloat, pinFlagGui}, // a position from 0 to 1
    {"List", directionOut, datatypeInt16, pinFlagGui},              // the selected item of the list
};

constexpr std::int32_t declaredPinCount = static_cast<std::int32_t>(std::size(pinDeclarations));

} // namespace

Module::Module(HostCallback callback, std::int32_t hostData) noexcept : SEModule_base(callback, hostData) {}

Module::~Module() = default;

std::int32_t Module::open() {
    SEModule_base::open();
    return callHost(ProcessingRequest::moduleOpened);
}

bool Module::getPinProperties(std::int32_t pinIndex, PinProperties* properties) {
    if (pinIndex < 0 || pinIndex >= declaredPinCount) {
        return false;
    }
    // Only these four fields are written; `variableAddress` stays as the
    // caller left it, since the processing side keeps no variable for either.
    const PinDeclaration& declaration = pinDeclarations[pinIndex];
    properties->name = declaration.name;
    properties->direction = declaration.direction;
    properties->datatype = declaration.datatype;
    properties->flags = declaration.flags;
    return true;
}

} // namespace zintrel
