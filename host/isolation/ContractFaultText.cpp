/*
 * Turns a recorded contract fault, or the call a thread is in, into English phrases for a report.
 * A fault takes one of three paths: a callee that removed its own arguments, a callee that left
 * registers or floating-point state changed, or a request that broke the contract. All three embed
 * the description of the call during which the fault arose. The text is put together from small
 * helpers that hold no state of their own, so the wording depends on the arguments alone. Call
 * descriptions are written into a buffer the caller provides, with a second form that wraps this
 * and returns a string.
 */
#include "host/isolation/ContractFaultText.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace zintrel::host {

namespace {

// Only the low 16 bits are printed, so a wider word such as an MXCSR value loses its upper half
// here.
std::string hex16(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(word & 0xFFFFu));
    return text;
}

// "esi", "ebx and esi", "ebx, esi and edi".
std::string registerNames(std::uint32_t changed) {
    // The popcount decides where " and " goes, so `changed` must hold no bits beyond the four in
    // the table; an extra bit would leave the last name joined by a comma.
    std::string names;
    int named = 0;
    const int total = std::popcount(changed);
    const std::pair<std::uint32_t, const char*> registers[] = {
        {CallConduct::ebx, "ebx"}, {CallConduct::esi, "esi"}, {CallConduct::edi, "edi"}, {CallConduct::ebp, "ebp"}};
    for (const auto& [bit, name] : registers) {
        if ((changed & bit) != 0) {
            // With three registers changed, the separators come out as "", ", " and " and ": the
            // last is chosen when named + 1 reaches 3. With two, the second name gets " and " at
            // once.
            names += named == 0 ? "" : named + 1 == total ? " and " : ", ";
            names += name;
            ++named;
        }
    }
    return names;
}

// What an x87 control word's change is: its precision, its rounding, its
// exception masks.
std::string x87ControlChange(std::uint16_t before, std::uint16_t after) {
    // The XOR leaves a 1 for each bit that differs. From 0x027F to 0x0C7F it gives 0x0E00, which
    // meets both the precision mask 0x0300 and the rounding mask 0x0C00, so the text says
    // "precision and rounding".
    const std::uint32_t changed = static_cast<std::uint32_t>(before ^ after);
    std::string what = (changed & 0x0300u) != 0 ? "precision" : "";
    what += (changed & 0x0C00u) != 0 ? std::string(what.empty() ? "" : " and ") + "rounding" : "";
    what += (changed & 0x003Fu) != 0 ? std::string(what.empty() ? "" : " and ") + "exception masks" : "";
    return "the x87 control word's " + (what.empty() ? std::string("reserved bits") : what) + " changed (" +
           hex16(before) + " to " + hex16(after) + ")";
}

// What an MXCSR change is: flush-to-zero or denormals-are-zero set or
// cleared, the rounding or the exception masks changed.
std::string mxcsrChange(std::uint32_t before, std::uint32_t after) {
    // Gives an empty string when the flag did not change; otherwise the value after the call
    // decides between "set" and "cleared".
    const auto bit = [&](std::uint32_t mask, const char* name) -> std::string {
        if (((before ^ after) & mask) == 0) {
            return "";
        }
        return std::string(name) + ((after & mask) != 0 ? " set" : " cleared");
    };
    std::string what = bit(CallConduct::flushToZero, "flush-to-zero");
    const std::string denormals = bit(CallConduct::denormalsAreZero, "denormals-are-zero");
    // " and " is added only when both flags changed; in the other cases one side is empty and
    // plain appending is enough.
    what += what.empty() || denormals.empty() ? denormals : " and " + denormals;
    if (((before ^ after) & CallConduct::rounding) != 0) {
        what += std::string(what.empty() ? "" : " and ") + "the rounding changed";
    }
    if (((before ^ after) & 0x1F80u) != 0) {
        what += std::string(what.empty() ? "" : " and ") + "the exception masks changed";
    }
    return what + " in MXCSR (" + hex16(before) + " to " + hex16(after) + ")";
}

// Everything a callee that kept its arguments left otherwise than it found it,
// in the order a reader looks for them.
std::vector<std::string> conventionBreaks(const CallConduct& conduct) {
    // An empty list means none of these checks found a difference. The number of bytes popped is
    // not looked at here; describeFault handles it before calling this.
    std::vector<std::string> breaks;
    if (conduct.changedRegisters != 0) {
        breaks.push_back(registerNames(conduct.changedRegisters) + " changed");
    }
    if (conduct.directionSet) {
        breaks.push_back("the direction flag set");
    }
    if (conduct.x87Values != 0) {
        breaks.push_back("the x87 stack holding " + std::to_string(conduct.x87Values) +
                         (conduct.x87Values == 1 ? " value" : " values") +
                         (conduct.x87Values == 8 ? " (MMX registers used without emms)"
                                                 : ": a function that returns no floating-point value must leave it "
                                                   "empty"));
    }
    if (conduct.x87ControlBefore != conduct.x87ControlAfter) {
        breaks.push_back(x87ControlChange(conduct.x87ControlBefore, conduct.x87ControlAfter));
    }
    if (conduct.mxcsrChanged()) {
        breaks.push_back(mxcsrChange(conduct.mxcsrBefore, conduct.mxcsrAfter));
    }
    return breaks;
}

// The separator goes in only once some text is there, so an empty list gives an empty string and a
// single part comes back unchanged.
std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : between) + part;
    }
    return text;
}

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
    // The ordinals cover places 1 to 10, and the check keeps the array index in range. Place 2
    // reads "the second GUI-side instance"; place 11, zero or a negative place falls back to the
    // number, as in "GUI-side instance 11".
    if (place >= 1 && place <= 10) {
        std::snprintf(text, room, "the %s %s-side instance", ordinals[place - 1], sideWord(side));
    } else {
        std::snprintf(text, room, "%s-side instance %d", sideWord(side), place);
    }
}

// The length of the text in the buffer, at most room - 1, so the caller always has at least one
// byte left for a terminator when `room` is not zero.
std::size_t used(const char* text, std::size_t room) noexcept {
    std::size_t length = 0;
    while (length + 1 < room && text[length] != '\0') {
        ++length;
    }
    return length;
}

// A request's name on the side that sent it, or null.
const char* requestName(Side side, std::int32_t request) noexcept {
    // The side picks the table because the same number is looked up separately for each side. An
    // unknown side has no table, hence null.
    switch (side) {
    case Side::processing: return nameIn(processingRequests, request);
    case Side::gui: return nameIn(guiRequests, request);
    case Side::unknown: break;
    }
    return nullptr;
}

// ", after request 17 (getWideText)", ", after 40 requests, the last 17 (getWideText)".
void describeRequests(const CallInFlight& call, char* text, std::size_t room) noexcept {
    // A request without a known name is shown by its number alone.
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

// Any side other than the GUI, an unknown one included, is named as the processing dispatcher.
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

// Writes into the caller's buffer and cuts the text off at `room`, terminator included. With no
// room at all nothing is written, not even a terminator.
void describeCall(const CallInFlight& call, char* text, std::size_t room) noexcept {
    if (room == 0) {
        return;
    }
    text[0] = '\0';
    char instance[64];
    describeInstance(call.side, call.instance, instance, sizeof instance);
    switch (call.call) {
    // Returns at once, so no request count is appended outside a call.
    case HostCallKind::none: std::snprintf(text, room, "outside every call into the library"); return;
    case HostCallKind::getModuleProperties:
        std::snprintf(text, room, "getModuleProperties(%d)", static_cast<int>(call.moduleIndex));
        break;
    case HostCallKind::makeModule:
        std::snprintf(text, room, "makeModule(%d, %d)", static_cast<int>(call.moduleIndex),
                      static_cast<int>(call.instanceType));
        break;
    case HostCallKind::dispatcher: {
        // Tested before the index, so that a change of pin 0 still names its pin. For other
        // opcodes an index of 0 is left out of the text.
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
        // The requests are appended by writing over the terminator. If the buffer is already full,
        // one byte remains and only the terminator is written again.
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
    // Popped bytes are reported first and alone: any other change in the same call is not
    // mentioned, and the branch below would not mention the popped bytes.
    if (fault.kind == ContractFaultKind::callingConvention && fault.conduct.popped != 0) {
        return {std::string(entryName(fault.call)) + " popped " + std::to_string(fault.conduct.popped) +
                    " bytes: it must be cdecl (in " + during + ")",
                "the caller removes the arguments (cdecl)",
                "the callee removed " + std::to_string(fault.conduct.popped) + " bytes"};
    }
    if (fault.kind == ContractFaultKind::callingConvention) {
        const std::vector<std::string> breaks = conventionBreaks(fault.conduct);
        return {std::string(entryName(fault.call)) + " returned with " + joined(breaks, "; with ") + " (in " + during +
                    ")",
                "what the C convention has the callee keep, as it was at the call", joined(breaks, "; ")};
    }
    const HostRequest& request = fault.breach.request;
    char sender[96];
    // A sender that is not a positive instance number is identified by the address of its record
    // instead.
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

// No value means the journal holds no fault. Only the first is described in words; later ones
// appear just as a total, added when there is more than one.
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
