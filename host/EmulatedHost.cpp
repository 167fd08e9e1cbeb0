#include "host/EmulatedHost.h"

#include "abi/Exports.h"
#include "abi/ModuleEvent.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/AllocationMonitor.h"
#include "host/LibraryFault.h"
#include "host/ProtocolNames.h"
#include "host/TextConversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <utility>

namespace zintrel::host {

namespace {

// The request function carries no context, so the host of each live record is
// found here. The emulator calls libraries from one thread only.
struct Registration {
    EmulatedHost* host;
    Side side;
};
std::map<const void*, Registration> registry;
// The host whose `makeModule` is running: requests from a record it does not
// know yet (sent during creation) go to it.
EmulatedHost* creatingHost = nullptr;

constexpr std::int32_t floatDatatype = 6;
constexpr std::int32_t hugeTextCount = 0x7FFFFFFF;
constexpr std::size_t longestTextRead = 4096;

std::string sideName(Side side) {
    switch (side) {
    case Side::processing: return "processing";
    case Side::gui: return "GUI";
    case Side::unknown: break;
    }
    return "unknown";
}

HostCallback dispatcherOf(const void* record, Side side) {
    if (side == Side::gui) {
        return static_cast<const SEGUIRecord*>(record)->dispatcher;
    }
    return static_cast<const SEModuleRecord*>(record)->dispatcher;
}

std::string describeCall(const Exchange& call) {
    switch (call.kind) {
    case Exchange::Kind::getModuleProperties: return "getModuleProperties";
    case Exchange::Kind::makeModule: return "makeModule";
    case Exchange::Kind::dispatcher:
        return "the " + sideName(call.side) + " dispatcher (opcode " + std::to_string(call.code) + ")";
    case Exchange::Kind::request: break;
    }
    return "a request";
}

// A zero-terminated 8-bit text the library handed over, read no further than
// a bound so that a text without its zero cannot run the host off its memory.
std::string boundedText(const void* pointer) {
    if (pointer == nullptr) {
        return "(null)";
    }
    const char* text = static_cast<const char*>(pointer);
    std::size_t length = 0;
    while (length < longestTextRead && text[length] != '\0') {
        ++length;
    }
    return std::string(text, length);
}

} // namespace

EmulatedHost::EmulatedHost(const LoadedLibrary& library) : library(library) {
    datatypes[0] = floatDatatype;
}

EmulatedHost::~EmulatedHost() {
    for (void* record : liveRecords) {
        registry.erase(record);
    }
    if (creatingHost == this) {
        creatingHost = nullptr;
    }
}

void EmulatedHost::setPinFloat(std::int32_t index, float value) { pinValues[index] = std::bit_cast<std::int32_t>(value); }

std::int32_t EmulatedHost::pinInt(std::int32_t index) const {
    const auto found = pinValues.find(index);
    return found != pinValues.end() ? found->second : 0;
}

float EmulatedHost::pinFloat(std::int32_t index) const { return std::bit_cast<float>(pinInt(index)); }

bool EmulatedHost::isFloatPin(std::int32_t index) const {
    const auto found = datatypes.find(index);
    return found != datatypes.end() && found->second == floatDatatype;
}

void EmulatedHost::setListText(std::u16string text) {
    wideText = std::move(text);
    narrowText = narrowFromWide(wideText);
}

Side EmulatedHost::sideOf(const void* record) const {
    const auto found = registry.find(record);
    return found != registry.end() && found->second.host == this ? found->second.side : Side::unknown;
}

std::int32_t EmulatedHost::getModuleProperties(std::int32_t moduleIndex, ModuleProperties* properties) {
    Exchange call{Exchange::Kind::getModuleProperties, false, Side::unknown, depth, nullptr, 0, moduleIndex, 0,
                  properties, 0.0f, 0, {}};
    return callLibrary(call, [&] { return library.getModuleProperties()(moduleIndex, properties); }, 0);
}

void* EmulatedHost::makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData) {
    const Side side = instanceType == static_cast<std::int32_t>(InstanceType::processing) ? Side::processing
                      : instanceType == static_cast<std::int32_t>(InstanceType::gui)      ? Side::gui
                                                                                           : Side::unknown;
    Exchange call{Exchange::Kind::makeModule, false, side, depth, nullptr, hostData, moduleIndex, instanceType,
                  nullptr, 0.0f, 0, {}};
    EmulatedHost* const previous = std::exchange(creatingHost, this);
    void* record = nullptr;
    try {
        record = callLibrary(
            call, [&] { return library.makeModule()(moduleIndex, instanceType, &EmulatedHost::requestEntry, hostData); },
            static_cast<void*>(nullptr));
    } catch (...) {
        creatingHost = previous;
        throw;
    }
    creatingHost = previous;
    if (record != nullptr) {
        registry[record] = Registration{this, side};
        liveRecords.push_back(record);
    }
    return record;
}

std::int32_t EmulatedHost::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* pointer, float number) {
    const Side side = sideOf(record);
    Exchange call{Exchange::Kind::dispatcher, false, side, depth, record, opcode, index, value, pointer, number, 0, {}};
    const HostCallback dispatcher = side == Side::unknown ? nullptr : dispatcherOf(record, side);
    if (dispatcher == nullptr) {
        log(call);
        throw LibraryFault(side == Side::unknown ? "the host has no live instance with record " + hexAddress(record)
                                                 : "the " + sideName(side) + " record names no dispatcher");
    }
    return callLibrary(call, [&] { return dispatcher(record, opcode, index, value, pointer, number); }, 0);
}

std::int32_t EmulatedHost::end(void* record) {
    const Side side = sideOf(record);
    const std::int32_t opcode =
        side == Side::gui ? static_cast<std::int32_t>(GuiOpcode::close) : static_cast<std::int32_t>(ProcessingOpcode::close);
    // The record is gone once the library answers, whatever else happens.
    struct Forget {
        EmulatedHost& host;
        void* record;
        ~Forget() {
            registry.erase(record);
            std::erase(host.liveRecords, record);
        }
    } forget{*this, record};
    return dispatch(record, opcode);
}

std::vector<Exchange> EmulatedHost::requestsSince(std::size_t mark) const {
    std::vector<Exchange> requests;
    for (std::size_t at = mark; at < exchanges.size(); ++at) {
        if (exchanges[at].kind == Exchange::Kind::request) {
            requests.push_back(exchanges[at]);
        }
    }
    return requests;
}

template <typename Result, typename Call>
Result EmulatedHost::callLibrary(Exchange call, Call&& function, Result failed) {
    log(call);
    ++depth;
    deepest = std::max(deepest, depth);
    Result result = failed;
    try {
        AllocationMonitor::LibraryScope inLibrary;
        result = function();
    } catch (const std::exception& error) {
        fault = fault.value_or(describeCall(call) + " let an exception out: " + error.what());
    } catch (...) {
        fault = fault.value_or(describeCall(call) + " let an exception out");
    }
    --depth;
    Exchange done = call;
    done.isReturn = true;
    if constexpr (std::is_pointer_v<Result>) {
        done.answer = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(result));
        done.note = "record " + hexAddress(result);
    } else {
        done.answer = result;
    }
    log(std::move(done));
    if (depth == 0) {
        throwPendingFault();
    }
    return result;
}

void EmulatedHost::throwPendingFault() {
    if (fault) {
        const std::string message = *fault;
        fault.reset();
        throw LibraryFault(message);
    }
}

void EmulatedHost::log(Exchange exchange) {
    exchanges.push_back(std::move(exchange));
    if (trace) {
        trace(exchanges.back());
    }
}

EmulatedHost* EmulatedHost::hostFor(const void* record) noexcept {
    const auto found = registry.find(record);
    return found != registry.end() ? found->second.host : creatingHost;
}

std::int32_t ZINTREL_CALL EmulatedHost::requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                     std::int32_t value, void* pointer, float number) noexcept {
    AllocationMonitor::HostScope inHost;
    EmulatedHost* host = hostFor(record);
    if (host == nullptr) {
        return 0; // a record no host knows, outside any creation: nobody to answer
    }
    try {
        return host->answer(record, request, index, value, pointer, number);
    } catch (...) {
        // The host's own failure (out of memory while logging) must not reach
        // the library either.
        return 0;
    }
}

std::int32_t EmulatedHost::answer(void* record, std::int32_t request, std::int32_t index, std::int32_t value,
                                  void* pointer, float number) {
    Exchange exchange{Exchange::Kind::request, false, sideOf(record), depth, record, request, index, value, pointer,
                      number, 0, {}};
    if (exchange.side == Side::unknown) {
        exchange.note = "from a record the host does not know yet";
        log(exchange);
        return 0;
    }
    if (exchange.side == Side::processing) {
        exchange.answer = answerProcessing(exchange, pointer);
        log(exchange);
        return exchange.answer;
    }
    exchange.answer = answerGui(exchange, pointer);
    log(exchange);
    if (request == static_cast<std::int32_t>(GuiRequest::setValue) && reportsBack) {
        reportBack(record, index);
    }
    return exchange.answer;
}

std::int32_t EmulatedHost::answerProcessing(Exchange& request, void* pointer) {
    switch (static_cast<ProcessingRequest>(request.code)) {
    case ProcessingRequest::pinCount:
        return pinCount;
    case ProcessingRequest::postEvent:
        if (pointer != nullptr) {
            ModuleEvent event;
            std::memcpy(&event, pointer, sizeof event);
            request.note = "event type " + std::to_string(event.type);
        }
        return 0;
    default:
        return 0;
    }
}

std::int32_t EmulatedHost::answerGui(Exchange& request, void* pointer) {
    const std::int32_t index = request.index;
    switch (static_cast<GuiRequest>(request.code)) {
    case GuiRequest::getValue: {
        if (pointer != nullptr) {
            const std::int32_t bits = pinInt(index);
            std::memcpy(pointer, &bits, sizeof bits);
        }
        request.note = "wrote " + describePin(index);
        return 0;
    }
    case GuiRequest::setValue:
        if (isFloatPin(index)) {
            setPinFloat(index, request.number);
        } else {
            setPinInt(index, request.value);
        }
        pinWrites.push_back(PinWrite{request.record, index, request.value, request.number, depth});
        request.note = "pin " + std::to_string(index) + " = " + describePin(index);
        return 0;
    case GuiRequest::getWideText:
        return answerWideText(request, pointer);
    case GuiRequest::getText:
        request.note = "text \"" + narrowText + "\"";
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(narrowText.c_str()));
    case GuiRequest::setText:
        request.note = "text \"" + boundedText(pointer) + "\"";
        return 0;
    default:
        return 0;
    }
}

std::int32_t EmulatedHost::answerWideText(Exchange& request, void* pointer) {
    const auto length = static_cast<std::int32_t>(wideText.size());
    if (pointer == nullptr) {
        // The first request: how many characters the host will write.
        switch (textCountAnswer) {
        case TextCountAnswer::honest: return length + 1;
        case TextCountAnswer::negative: return -1;
        case TextCountAnswer::zero: return 0;
        case TextCountAnswer::huge: return hugeTextCount;
        case TextCountAnswer::unterminated: return length;
        }
        return 0;
    }
    // The second request: never more characters than the library says its
    // buffer holds.
    const std::int32_t room = request.value;
    std::int32_t written = 0;
    auto* buffer = static_cast<char16_t*>(pointer);
    if (textCountAnswer == TextCountAnswer::unterminated) {
        written = std::clamp(room, 0, length);
        std::copy_n(wideText.begin(), written, buffer);
        request.note = "wrote " + std::to_string(written) + " characters without a zero";
        return 0;
    }
    if (room > 0) {
        written = std::min(room - 1, length);
        std::copy_n(wideText.begin(), written, buffer);
        buffer[written] = u'\0';
    }
    request.note = "wrote \"" + narrowFromWide(wideText.substr(0, static_cast<std::size_t>(written))) + "\"" +
                   (room > 0 ? " and a zero" : "");
    return 0;
}

void EmulatedHost::reportBack(void* record, std::int32_t index) {
    if (depth >= reportBackLimit) {
        stoppedReportingBack = true;
        return;
    }
    dispatch(record, static_cast<std::int32_t>(GuiOpcode::guiPinChanged), index);
}

std::string EmulatedHost::describePin(std::int32_t index) const {
    return isFloatPin(index) ? describeFloat(pinFloat(index)) : std::to_string(pinInt(index));
}

} // namespace zintrel::host
