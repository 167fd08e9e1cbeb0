#pragma once

#include "abi/CallingConvention.h"
#include "abi/CodeTable.h"
#include "abi/HostCallback.h"

#include <cstdint>

namespace zintrel {

// The GUI-side host record: embedded in the instance, its address is the host's
// handle on the instance from `makeModule` until opcode 1 frees it. Every field
// is written once, by the constructor. Note the order differs from the
// processing-side record: `dispatcher` comes before `hostData` and `instance`.
// The record and its layout are the C header's.
using ::SEGUIRecord;

inline constexpr std::uint32_t seGuiRecordMagic = ZINTREL_GUI_RECORD_MAGIC;
inline constexpr std::int32_t seGuiRecordVersion = ZINTREL_GUI_RECORD_VERSION;

// Opcodes of the GUI-side dispatcher; everything above 12 does nothing and
// answers 0.
enum class GuiOpcode : std::int32_t {
    guiOpcode0 = ZINTREL_GUI_OPCODE0,        // flag: index == 1
    close = ZINTREL_GUI_CLOSE,               // close, then the instance frees itself; answers 1
    guiOpcode2 = ZINTREL_GUI_OPCODE2,        // index, pointer
    guiOpcode3 = ZINTREL_GUI_OPCODE3,        // pointer, the float's bit pattern, point (index, value)
    guiOpcode4 = ZINTREL_GUI_OPCODE4,        // as opcode 3
    guiOpcode5 = ZINTREL_GUI_OPCODE5,        // as opcode 3
    guiOpcode6 = ZINTREL_GUI_OPCODE6,        // value, index, pointer
    guiPinChanged = ZINTREL_GUI_PIN_CHANGED, // index: the GUI pin whose value or text changed
    guiOpcode8 = ZINTREL_GUI_OPCODE8,        // pointer
    guiOpcode9 = ZINTREL_GUI_OPCODE9,        // pointer
    guiOpcode10 = ZINTREL_GUI_OPCODE10,      // answers the operation's bool as 1 or 0
    guiOpcode11 = ZINTREL_GUI_OPCODE11,      // index
    guiOpcode12 = ZINTREL_GUI_OPCODE12       // index
};

// Requests a GUI-side instance sends to the host.
enum class GuiRequest : std::int32_t {
    setText =
        ZINTREL_GUI_REQUEST_SET_TEXT, // pin index, pointer: zero-terminated 8-bit text the host reads during the call
    getText = ZINTREL_GUI_REQUEST_GET_TEXT,   // pin index; answer: address of zero-terminated 8-bit text the host keeps
    hostRequest8 = ZINTREL_GUI_REQUEST_HOST8, // index, value, pointer
    getValue = ZINTREL_GUI_REQUEST_GET_VALUE, // pin index, pointer: the host writes the pin's 4-byte value there
    setValue = ZINTREL_GUI_REQUEST_SET_VALUE, // pin index, value or float; the host may report the change back at once
    getWideText =
        ZINTREL_GUI_REQUEST_GET_WIDE_TEXT, // pin index; first answer: characters incl. the zero; second: writes them
    hostRequest18 = ZINTREL_GUI_REQUEST_HOST18, // pointer; answer passed back
    hostRequest19 = ZINTREL_GUI_REQUEST_HOST19, // pointer; answer passed back
    hostRequest20 = ZINTREL_GUI_REQUEST_HOST20  // pointer; any answer but 0 means true
};

// The GUI side's opcodes and requests by name, as traces and reports give
// them; a code without a row names nothing.
inline constexpr CodeName<GuiOpcode> guiOpcodes[] = {
    {GuiOpcode::guiOpcode0, "guiOpcode0"},   {GuiOpcode::close, "close"},
    {GuiOpcode::guiOpcode2, "guiOpcode2"},   {GuiOpcode::guiOpcode3, "guiOpcode3"},
    {GuiOpcode::guiOpcode4, "guiOpcode4"},   {GuiOpcode::guiOpcode5, "guiOpcode5"},
    {GuiOpcode::guiOpcode6, "guiOpcode6"},   {GuiOpcode::guiPinChanged, "guiPinChanged"},
    {GuiOpcode::guiOpcode8, "guiOpcode8"},   {GuiOpcode::guiOpcode9, "guiOpcode9"},
    {GuiOpcode::guiOpcode10, "guiOpcode10"}, {GuiOpcode::guiOpcode11, "guiOpcode11"},
    {GuiOpcode::guiOpcode12, "guiOpcode12"},
};

inline constexpr CodeName<GuiRequest> guiRequests[] = {
    {GuiRequest::setText, "setText"},
    {GuiRequest::getText, "getText"},
    {GuiRequest::hostRequest8, "hostRequest8"},
    {GuiRequest::getValue, "getValue"},
    {GuiRequest::setValue, "setValue"},
    {GuiRequest::getWideText, "getWideText"},
    {GuiRequest::hostRequest18, "hostRequest18"},
    {GuiRequest::hostRequest19, "hostRequest19"},
    {GuiRequest::hostRequest20, "hostRequest20"},
};

// Every enumerator, so that the tables above are checked against the enums.
ZINTREL_EVERY_ENUMERATOR_BEGIN
constexpr bool isEnumerator(GuiOpcode opcode) noexcept {
    switch (opcode) {
    case GuiOpcode::guiOpcode0:
    case GuiOpcode::close:
    case GuiOpcode::guiOpcode2:
    case GuiOpcode::guiOpcode3:
    case GuiOpcode::guiOpcode4:
    case GuiOpcode::guiOpcode5:
    case GuiOpcode::guiOpcode6:
    case GuiOpcode::guiPinChanged:
    case GuiOpcode::guiOpcode8:
    case GuiOpcode::guiOpcode9:
    case GuiOpcode::guiOpcode10:
    case GuiOpcode::guiOpcode11:
    case GuiOpcode::guiOpcode12: return true;
    }
    return false;
}

constexpr bool isEnumerator(GuiRequest request) noexcept {
    switch (request) {
    case GuiRequest::setText:
    case GuiRequest::getText:
    case GuiRequest::hostRequest8:
    case GuiRequest::getValue:
    case GuiRequest::setValue:
    case GuiRequest::getWideText:
    case GuiRequest::hostRequest18:
    case GuiRequest::hostRequest19:
    case GuiRequest::hostRequest20: return true;
    }
    return false;
}
ZINTREL_EVERY_ENUMERATOR_END

static_assert(tableCoversEnum<GuiOpcode>(guiOpcodes, &isEnumerator));
static_assert(tableCoversEnum<GuiRequest>(guiRequests, &isEnumerator));

} // namespace zintrel
