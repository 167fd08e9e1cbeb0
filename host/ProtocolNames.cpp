#include "host/ProtocolNames.h"

#include "abi/PinProperties.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace zintrel::host {

namespace {

std::string numbered(const char* kind, std::int32_t code) { return std::string(kind) + " " + std::to_string(code); }

} // namespace

std::string processingOpcodeName(std::int32_t opcode) {
    switch (static_cast<ProcessingOpcode>(opcode)) {
    case ProcessingOpcode::open: return "open";
    case ProcessingOpcode::close: return "close";
    case ProcessingOpcode::setSampleRate: return "setSampleRate";
    case ProcessingOpcode::setBlockSize: return "setBlockSize";
    case ProcessingOpcode::getPinProperties: return "getPinProperties";
    case ProcessingOpcode::moduleOpcode8: return "moduleOpcode8";
    case ProcessingOpcode::moduleOpcode12: return "moduleOpcode12";
    case ProcessingOpcode::processFunctionInfo: return "processFunctionInfo";
    }
    return numbered("opcode", opcode);
}

std::string guiOpcodeName(std::int32_t opcode) {
    switch (static_cast<GuiOpcode>(opcode)) {
    case GuiOpcode::guiOpcode0: return "guiOpcode0";
    case GuiOpcode::close: return "close";
    case GuiOpcode::guiOpcode2: return "guiOpcode2";
    case GuiOpcode::guiOpcode3: return "guiOpcode3";
    case GuiOpcode::guiOpcode4: return "guiOpcode4";
    case GuiOpcode::guiOpcode5: return "guiOpcode5";
    case GuiOpcode::guiOpcode6: return "guiOpcode6";
    case GuiOpcode::guiPinChanged: return "guiPinChanged";
    case GuiOpcode::guiOpcode8: return "guiOpcode8";
    case GuiOpcode::guiOpcode9: return "guiOpcode9";
    case GuiOpcode::guiOpcode10: return "guiOpcode10";
    case GuiOpcode::guiOpcode11: return "guiOpcode11";
    case GuiOpcode::guiOpcode12: return "guiOpcode12";
    }
    return numbered("opcode", opcode);
}

std::string processingRequestName(std::int32_t request) {
    switch (static_cast<ProcessingRequest>(request)) {
    case ProcessingRequest::pinRequest0: return "pinRequest0";
    case ProcessingRequest::pinRequest1: return "pinRequest1";
    case ProcessingRequest::hostRequest3: return "hostRequest3";
    case ProcessingRequest::pinRequest4: return "pinRequest4";
    case ProcessingRequest::pinInitialValue: return "pinInitialValue";
    case ProcessingRequest::pinBufferStart: return "pinBufferStart";
    case ProcessingRequest::moduleOpened: return "moduleOpened";
    case ProcessingRequest::pinCount: return "pinCount";
    case ProcessingRequest::postEvent: return "postEvent";
    case ProcessingRequest::processFunctionChanged: return "processFunctionChanged";
    }
    return numbered("request", request);
}

std::string guiRequestName(std::int32_t request) {
    switch (static_cast<GuiRequest>(request)) {
    case GuiRequest::setText: return "setText";
    case GuiRequest::getText: return "getText";
    case GuiRequest::hostRequest8: return "hostRequest8";
    case GuiRequest::getValue: return "getValue";
    case GuiRequest::setValue: return "setValue";
    case GuiRequest::getWideText: return "getWideText";
    case GuiRequest::hostRequest18: return "hostRequest18";
    case GuiRequest::hostRequest19: return "hostRequest19";
    case GuiRequest::hostRequest20: return "hostRequest20";
    }
    return numbered("request", request);
}

std::string pinFlagNames(std::int32_t flags) {
    if (flags == 0) {
        return "none";
    }
    std::string names;
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : "|") + name; };
    auto bits = static_cast<std::uint32_t>(flags);
    const struct {
        std::int32_t bit;
        const char* name;
    } known[] = {{pinFlagGui, "gui"}, {pinFlagProcess, "process"}, {pinFlagRepeat, "repeat"}};
    for (const auto& flag : known) {
        if ((bits & static_cast<std::uint32_t>(flag.bit)) != 0) {
            add(flag.name);
            bits &= ~static_cast<std::uint32_t>(flag.bit);
        }
    }
    if (bits != 0) {
        char other[16];
        std::snprintf(other, sizeof other, "0x%X", bits);
        add(other);
    }
    return names;
}

std::string describeFloat(float number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(number), std::bit_cast<std::uint32_t>(number));
    return text;
}

std::string hex32(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

std::string hexAddress(const void* address) {
    if (address == nullptr) {
        return "null";
    }
    return hex32(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)));
}

} // namespace zintrel::host
