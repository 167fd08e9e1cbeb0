#include "AmountProcessing.h"

#include "AmountPins.h"

#include <iterator>

namespace amount {

namespace {

struct PinDeclaration {
    const char* name;
    std::int32_t datatype;
};

// In the order of the pins' indices; the names are static, as the host may
// keep their addresses while the library is loaded.
constexpr PinDeclaration declarations[] = {
    {"Amount", ZINTREL_DATATYPE_FLOAT},
    {"Percent", ZINTREL_DATATYPE_WORD32},
    {"Saturated", ZINTREL_DATATYPE_BYTE},
    // Every GUI pin carries a text beside its value; the format fixes no
    // datatype for a pin that is only a text (0 is the List pin's).
    {"Shown", ZINTREL_DATATYPE_WORD32},
};
static_assert(std::size(declarations) == guiPinCount);

} // namespace

bool AmountProcessing::getPinProperties(std::int32_t pinIndex, zintrel::PinProperties* properties) {
    if (pinIndex < 0 || pinIndex >= guiPinCount) {
        return false;
    }
    properties->name = declarations[pinIndex].name;
    properties->direction = ZINTREL_DIRECTION_IN;
    properties->datatype = declarations[pinIndex].datatype;
    properties->flags = zintrel::pinFlagGui;
    return true;
}

} // namespace amount
