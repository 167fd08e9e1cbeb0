#include "host/isolation/ContractFaultText.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <cstdint>
#include <cstdio>

namespace zintrel::host {

namespace {

const char* sideWord(Side side) noexcept {
    switch (side) {
    case Side::processing: return "processing";
    case Side::gui: return "GUI";
    case Side::unknown: break;
    }
    return "unknown";
}

// "the second GUI-side instance", into `text`.
void describeInstance(Side side, int place, char* text, std::size_t room) noexcept {
    static constexpr const char* ordinals[] = {"first", "second",  "third",  "fourth", "fifth",
                                               "sixth", "seventh", "eighth", "ninth",  "tenth"};
    if (place >= 1 && place <= 10) {
        std::snprintf(text, room, "the %s %s-side instance", ordinals[place - 1], sideWord(side));
    } else {
        std::snprintf(text, room, "%s-side instance %d", sideWord(side), place);
    }
}

std::size_t used(const char* text, std::size_t room) noexcept {
    std::size_t length = 0;
    while (length + 1 < room && text[length] != '\0') {
        ++length;
    }
    return length;
}

// A request's name on the side that sent it, or null.
const char* requestName(Side side, std::int32_t request) noexcept {
    switch (side) {
    case Side::processing: return nameIn(processingRequests, request);
    case Side::gui: return nameIn(guiRequests, request);
    case Side::unknown: break;
    }
    return nullptr;
}

// ", after request 17 (getWideText)", ", after 40 requests, the last 17 (getWideText)".
void describeRequests(const CallInFlight& call, char* text, std::size_t room) noexcept {
    const char* name = requestName(call.side, call.lastRequest);
    char last[64];
    if (name != nullptr) {
        std::snprintf(last, sizeof last, "%d (%s)", static_cast<int>(call.lastRequest), name);
    } else {
        std::snprintf(last, sizeof last, "%d", static_cast<int>(call.lastRequest));
    }
    if (call.requestsAnswered == 1) {
        std::snprintf(text, room, ", after request %s", last);
    } else {
        std::snprintf(text, room, ", after %lld requests, the last %s", static_cast<long long>(call.requestsAnswered),
                      last);
    }
}

} // namespace

const char* entryName(const CallInFlight& call) noexcept {
    switch (call.call) {
    case HostCallKind::getModuleProperties: return "getModuleProperties";
    case HostCallKind::makeModule: return "makeModule";
    case HostCallKind::dispatcher: return call.side == Side::gui ? "the GUI dispatcher" : "the processing dispatcher";
    case HostCallKind::eventEntry: return "the event entry";
    case HostCallKind::none: break;
    }
    return "no library function";
}

void describeCall(const CallInFlight& call, char* text, std::size_t room) noexcept {
    if (room == 0) {
        return;
    }
    text[0] = '\0';
    char instance[64];
    describeInstance(call.side, call.instance, instance, sizeof instance);
    switch (call.call) {
    case HostCallKind::none: std::snprintf(text, room, "outside every call into the library"); return;
    case HostCallKind::getModuleProperties:
        std::snprintf(text, room, "getModuleProperties(%d)", static_cast<int>(call.moduleIndex));
        break;
    case HostCallKind::makeModule:
        std::snprintf(text, room, "makeModule(%d, %d)", static_cast<int>(call.moduleIndex),
                      static_cast<int>(call.instanceType));
        break;
    case HostCallKind::dispatcher: {
        const bool pinChange =
            call.side == Side::gui && call.opcode == static_cast<std::int32_t>(zintrel::GuiOpcode::guiPinChanged);
        if (pinChange) {
            std::snprintf(text, room, "opcode %d for pin %d of %s", static_cast<int>(call.opcode),
                          static_cast<int>(call.index), instance);
        } else if (call.index != 0) {
            std::snprintf(text, room, "opcode %d with index %d of %s", static_cast<int>(call.opcode),
                          static_cast<int>(call.index), instance);
        } else {
            std::snprintf(text, room, "opcode %d of %s", static_cast<int>(call.opcode), instance);
        }
        break;
    }
    case HostCallKind::eventEntry:
        std::snprintf(text, room, "the event entry, an event of type %d for %s", static_cast<int>(call.index),
                      instance);
        break;
    }
    if (call.requestsAnswered > 0) {
        const std::size_t length = used(text, room);
        describeRequests(call, text + length, room - length);
    }
}

std::string describeCall(const CallInFlight& call) {
    char text[256];
    describeCall(call, text, sizeof text);
    return text;
}

FaultWords describeFault(const ContractFault& fault) {
    const std::string during = describeCall(fault.call);
    if (fault.kind == ContractFaultKind::calleePopped) {
        return {std::string(entryName(fault.call)) + " popped " + std::to_string(fault.bytesPopped) +
                    " bytes: it must be cdecl (in " + during + ")",
                "the caller removes the arguments (cdecl)",
                "the callee removed " + std::to_string(fault.bytesPopped) + " bytes"};
    }
    const HostRequest& request = fault.breach.request;
    char sender[96];
    if (fault.sender > 0) {
        describeInstance(request.side, fault.sender, sender, sizeof sender);
    } else {
        std::snprintf(sender, sizeof sender, "record 0x%08X",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(request.record)));
    }
    const std::string asked = "request " + std::to_string(request.request) + " (index " +
                              std::to_string(request.index) + ", value " + std::to_string(request.value) + ")";
    return {asked + " from " + sender + ", during " + during, "a request the host can answer",
            breachName(fault.breach.kind)};
}

std::optional<FaultWords> describeFirstFault(const ContractJournal& journal) {
    const std::optional<ContractFault>& fault = journal.firstFault();
    if (!fault) {
        return std::nullopt;
    }
    FaultWords words = describeFault(*fault);
    if (journal.faultCount() > 1) {
        words.what += " (the first of " + std::to_string(journal.faultCount()) + " contract faults)";
    }
    return words;
}

} // namespace zintrel::host
