#include "frame/gui/SEGUI_base.h"

#include <bit>

namespace zintrel {

constinit GuiPinRef SEGUI_base::sharedPin{};

namespace {

// What an instance without a request function sends its requests to: every
// request answers 0 and does nothing, as the processing side's do. Put in
// the request function's place once, at construction, so that no request
// tests for a null function.
std::int32_t ZINTREL_CALL answerNothing(void*, std::int32_t, std::int32_t, std::int32_t, void*, float) noexcept {
    return 0;
}

} // namespace

SEGUI_base::SEGUI_base(HostCallback callback, std::int32_t hostData) noexcept
    : callback(callback != nullptr ? callback : &answerNothing), record{} {
    record.magic = seGuiRecordMagic;
    record.dispatcher = &SEGUI_base::dispatcherEntry;
    record.instance = this;
    record.hostData = hostData;
    record.version = seGuiRecordVersion;
}

SEGUI_base::~SEGUI_base() = default;

std::int32_t SEGUI_base::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                  float number) {
    // The most frequent report is told apart first, before the table of
    // the others, whose address costs a few instructions more.
    if (opcode == codeNumber(GuiOpcode::guiPinChanged)) [[likely]] {
        // A reference of this call's own, not the shared one `getPin` hands
        // out, so a handler that calls `getPin` leaves it intact.
        GuiPinRef changed{index, this};
        guiPinChanged(&changed);
        return 0;
    }
    return dispatchOther(opcode, index, value, pointer, number);
}

std::int32_t SEGUI_base::dispatchOther(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                       float number) {
    const auto floatBits = [number] { return std::bit_cast<std::int32_t>(number); };
    // Opcodes 3 to 5 hand the float on as its bit pattern, not as a number.
    switch (static_cast<GuiOpcode>(opcode)) {
    case GuiOpcode::guiOpcode0: guiOpcode0(index == 1); return 0;
    case GuiOpcode::close:
        guiClose();
        // The record is part of this object: the host's handle is gone with it.
        delete this;
        return 1;
    case GuiOpcode::guiOpcode2: guiOpcode2(index, pointer); return 0;
    case GuiOpcode::guiOpcode3: guiOpcode3(pointer, floatBits(), GuiPoint{index, value}); return 0;
    case GuiOpcode::guiOpcode4: guiOpcode4(pointer, floatBits(), GuiPoint{index, value}); return 0;
    case GuiOpcode::guiOpcode5: guiOpcode5(pointer, floatBits(), GuiPoint{index, value}); return 0;
    case GuiOpcode::guiOpcode6: guiOpcode6(value, index, pointer); return 0;
    case GuiOpcode::guiPinChanged: {
        // A reference of this call's own, not the shared one `getPin` hands
        // out, so a handler that calls `getPin` leaves it intact.
        GuiPinRef changed{index, this};
        guiPinChanged(&changed);
        return 0;
    }
    case GuiOpcode::guiOpcode8: guiOpcode8(pointer); return 0;
    case GuiOpcode::guiOpcode9: guiOpcode9(pointer); return 0;
    case GuiOpcode::guiOpcode10: return guiOpcode10() ? 1 : 0;
    case GuiOpcode::guiOpcode11: guiOpcode11(index); return 0;
    case GuiOpcode::guiOpcode12: guiOpcode12(index); return 0;
    }
    // Every other opcode, negative ones included, does nothing.
    return 0;
}

void SEGUI_base::guiOpcode0(bool) {}
void SEGUI_base::guiClose() {}
void SEGUI_base::guiOpcode2(std::int32_t, void*) {}
void SEGUI_base::guiOpcode3(void*, std::int32_t, GuiPoint) {}
void SEGUI_base::guiOpcode4(void*, std::int32_t, GuiPoint) {}
void SEGUI_base::guiOpcode5(void*, std::int32_t, GuiPoint) {}
void SEGUI_base::guiOpcode8(void*) {}
void SEGUI_base::guiOpcode9(void*) {}
bool SEGUI_base::guiOpcode10() { return false; }
void SEGUI_base::guiOpcode11(std::int32_t) {}
void SEGUI_base::guiOpcode12(std::int32_t) {}
void SEGUI_base::guiOpcode6(std::int32_t, std::int32_t, void*) {}
void SEGUI_base::guiPinChanged(GuiPinRef*) {}

std::int32_t SEGUI_base::callHost(GuiRequest request, std::int32_t index, std::int32_t value, void* pointer,
                                  float number) {
    // A null request function was replaced by answerNothing at construction.
    return callback(&record, static_cast<std::int32_t>(request), index, value, pointer, number);
}

GuiPinRef& SEGUI_base::getPin(std::int32_t index) noexcept {
    sharedPin.set(index, this);
    return sharedPin;
}

void SEGUI_base::hostRequest8(std::int32_t index, std::int32_t value, void* pointer) {
    callHost(GuiRequest::hostRequest8, index, value, pointer);
}

std::int32_t SEGUI_base::hostRequest18(void* pointer) { return callHost(GuiRequest::hostRequest18, 0, 0, pointer); }

std::int32_t SEGUI_base::hostRequest19(void* pointer) { return callHost(GuiRequest::hostRequest19, 0, 0, pointer); }

bool SEGUI_base::hostRequest20(void* pointer) { return callHost(GuiRequest::hostRequest20, 0, 0, pointer) != 0; }

std::int32_t ZINTREL_CALL SEGUI_base::dispatcherEntry(void* record, std::int32_t opcode, std::int32_t index,
                                                      std::int32_t value, void* pointer, float number) noexcept {
    try {
        auto* instance = static_cast<SEGUI_base*>(static_cast<SEGUIRecord*>(record)->instance);
        return instance->dispatch(opcode, index, value, pointer, number);
    } catch (...) {
        return 0;
    }
}

} // namespace zintrel
