#pragma once

#include "abi/CallingConvention.h"
#include "abi/CodeTable.h"
#include "abi/HostCallback.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// The GUI-side host record: embedded in the instance, its address is the host's
// handle on the instance from `makeModule` until opcode 1 frees it. Every field
// is written once, by the constructor. Note the order differs from the
// processing-side record: `dispatcher` comes before `hostData` and `instance`.
struct SEGUIRecord {
    // 0x5345504D, the bytes "MPES" in memory; marks a GUI-side record.
    std::uint32_t magic;
    // Always 1.
    std::int32_t version;
    // Called by the host with this record's address to drive the instance.
    HostCallback dispatcher;
    // The host's own value from `makeModule`, stored unchanged, never read.
    std::int32_t hostData;
    // The owning instance; the only field the library reads back.
    void* instance;
    // Zero.
    std::uint8_t reserved[20];
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(SEGUIRecord) == 40);
static_assert(offsetof(SEGUIRecord, magic) == 0);
static_assert(offsetof(SEGUIRecord, version) == 4);
static_assert(offsetof(SEGUIRecord, dispatcher) == 8);
static_assert(offsetof(SEGUIRecord, hostData) == 12);
static_assert(offsetof(SEGUIRecord, instance) == 16);
static_assert(offsetof(SEGUIRecord, reserved) == 20);
#endif

inline constexpr std::uint32_t seGuiRecordMagic = 0x5345504D;
inline constexpr std::int32_t seGuiRecordVersion = 1;

// Opcodes of the GUI-side dispatcher; everything above 12 does nothing and
// answers 0.
enum class GuiOpcode : std::int32_t {
    guiOpcode0 = 0,    // flag: index == 1
    close = 1,         // close, then the instance frees itself; answers 1
    guiOpcode2 = 2,    // index, pointer
    guiOpcode3 = 3,    // pointer, the float's bit pattern, point (index, value)
    guiOpcode4 = 4,    // as opcode 3
    guiOpcode5 = 5,    // as opcode 3
    guiOpcode6 = 6,    // value, index, pointer
    guiPinChanged = 7, // index: the GUI pin whose value or text changed
    guiOpcode8 = 8,    // pointer
    guiOpcode9 = 9,    // pointer
    guiOpcode10 = 10,  // answers the operation's bool as 1 or 0
    guiOpcode11 = 11,  // index
    guiOpcode12 = 12   // index
};

// Requests a GUI-side instance sends to the host.
enum class GuiRequest : std::int32_t {
    setText = 6,       // pin index, pointer: zero-terminated 8-bit text the host reads during the call
    getText = 7,       // pin index; answer: address of zero-terminated 8-bit text the host keeps
    hostRequest8 = 8,  // index, value, pointer
    getValue = 14,     // pin index, pointer: the host writes the pin's 4-byte value there
    setValue = 15,     // pin index, value or float; the host may report the change back at once
    getWideText = 17,  // pin index; first answer: characters incl. the zero; second: writes them
    hostRequest18 = 18, // pointer; answer passed back
    hostRequest19 = 19, // pointer; answer passed back
    hostRequest20 = 20  // pointer; any answer but 0 means true
};

// The GUI side's opcodes and requests by name, as traces and reports give
// them; a code without a row names nothing.
inline constexpr CodeName<GuiOpcode> guiOpcodes[] = {
    {GuiOpcode::guiOpcode0, "guiOpcode0"},
    {GuiOpcode::close, "close"},
    {GuiOpcode::guiOpcode2, "guiOpcode2"},
    {GuiOpcode::guiOpcode3, "guiOpcode3"},
    {GuiOpcode::guiOpcode4, "guiOpcode4"},
    {GuiOpcode::guiOpcode5, "guiOpcode5"},
    {GuiOpcode::guiOpcode6, "guiOpcode6"},
    {GuiOpcode::guiPinChanged, "guiPinChanged"},
    {GuiOpcode::guiOpcode8, "guiOpcode8"},
    {GuiOpcode::guiOpcode9, "guiOpcode9"},
    {GuiOpcode::guiOpcode10, "guiOpcode10"},
    {GuiOpcode::guiOpcode11, "guiOpcode11"},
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
