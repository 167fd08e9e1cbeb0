// Holds the C host's declarations to the library's own, field by field.

#include "abi/Exports.h"
#include "abi/ModuleProperties.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

extern "C" {
#include "CHostAbi.h"
}

#include <cstddef>
#include <type_traits>

namespace {

using namespace zintrel;

// Stops the build when the two sets of declarations drift apart; nothing here runs. Function types
// must be the very same type, records must agree in size and in the offsets of the fields listed,
// and constants must be equal as numbers.
static_assert(std::is_same_v<CHostRequestFunction, HostCallback>);
static_assert(std::is_same_v<CHostMakeModule, MakeModuleFunction>);

// Size and offsets complement each other: swapping two fields of equal width keeps the size but
// moves the offsets, while a field appended at the end can do the opposite.
static_assert(sizeof(CHostModuleProperties) == sizeof(ModuleProperties));
static_assert(offsetof(CHostModuleProperties, id) == offsetof(ModuleProperties, id));
static_assert(offsetof(CHostModuleProperties, name) == offsetof(ModuleProperties, name));
static_assert(offsetof(CHostModuleProperties, about) == offsetof(ModuleProperties, about));
static_assert(offsetof(CHostModuleProperties, flags) == offsetof(ModuleProperties, flags));
static_assert(offsetof(CHostModuleProperties, version) == offsetof(ModuleProperties, version));

// Three fields are compared by offset; the rest of the record counts only through its size.
static_assert(sizeof(CHostGuiRecord) == sizeof(SEGUIRecord));
static_assert(offsetof(CHostGuiRecord, magic) == offsetof(SEGUIRecord, magic));
static_assert(offsetof(CHostGuiRecord, dispatcher) == offsetof(SEGUIRecord, dispatcher));
static_assert(offsetof(CHostGuiRecord, hostData) == offsetof(SEGUIRecord, hostData));

static_assert(sizeof(CHostProcessingRecord) == sizeof(SEModuleRecord));
static_assert(offsetof(CHostProcessingRecord, magic) == offsetof(SEModuleRecord, magic));
static_assert(offsetof(CHostProcessingRecord, dispatcher) == offsetof(SEModuleRecord, dispatcher));
static_assert(offsetof(CHostProcessingRecord, hostData) == offsetof(SEModuleRecord, hostData));

static_assert(cHostProcessingType == static_cast<int>(InstanceType::processing));
static_assert(cHostGuiType == static_cast<int>(InstanceType::gui));
static_assert(cHostGuiRecordMagic == seGuiRecordMagic);
static_assert(cHostProcessingRecordMagic == seModuleRecordMagic);
static_assert(cHostOpen == static_cast<int>(ProcessingOpcode::open));
static_assert(cHostClose == static_cast<int>(ProcessingOpcode::close));
// One host constant closes either side, so together with the assert above this also forces the
// library's two close opcodes to be equal.
static_assert(cHostClose == static_cast<int>(GuiOpcode::close));
static_assert(cHostGuiPinChanged == static_cast<int>(GuiOpcode::guiPinChanged));
static_assert(cHostModuleOpened == static_cast<int>(ProcessingRequest::moduleOpened));
static_assert(cHostPinCount == static_cast<int>(ProcessingRequest::pinCount));
// Request numbers are read per side: 14 asks for the pin count in processing and for a value in
// the GUI, so each constant is held to its own side's enumeration.
static_assert(cHostGetValue == static_cast<int>(GuiRequest::getValue));
static_assert(cHostSetValue == static_cast<int>(GuiRequest::setValue));
static_assert(cHostGetWideText == static_cast<int>(GuiRequest::getWideText));

} // namespace
