#include "InstanceHarness.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <algorithm>
#include <cstring>

namespace zintrel::test {

InstanceHarness::InstanceHarness(MakeModuleFunction make, InstanceType type) : make(make), type(type) {
    recording.requests.reserve(logCapacity);
    reservedCapacity = recording.requests.capacity();
    recording.answer = [this](const Request& request) { return answer(request); };
}

InstanceHarness::~InstanceHarness() {
    if (alive()) {
        end();
    }
}

bool InstanceHarness::create() {
    if (alive()) {
        end();
    }
    record = make(0, static_cast<std::int32_t>(type), recording.callback(), 0x1234);
    return alive();
}

HostCallback InstanceHarness::dispatcher() const noexcept {
    return type == InstanceType::processing ? static_cast<SEModuleRecord*>(record)->dispatcher
                                            : static_cast<SEGUIRecord*>(record)->dispatcher;
}

const void* InstanceHarness::instanceAddress() const noexcept {
    return type == InstanceType::processing ? static_cast<SEModuleRecord*>(record)->instance
                                            : static_cast<SEGUIRecord*>(record)->instance;
}

std::int32_t InstanceHarness::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                       float number) {
    return dispatcher()(record, opcode, index, value, pointer, number);
}

std::int32_t InstanceHarness::end() {
    const std::int32_t result = dispatch(1);
    // The record was part of the instance: it is gone with it.
    record = nullptr;
    return result;
}

std::int32_t InstanceHarness::answer(const Request& request) {
    if (type == InstanceType::processing) {
        return request.opcode == static_cast<std::int32_t>(ProcessingRequest::pinCount) ? pins.pinCount : 0;
    }
    return answerGui(request);
}

std::int32_t InstanceHarness::answerGui(const Request& request) {
    switch (static_cast<GuiRequest>(request.opcode)) {
    case GuiRequest::getWideText:
        if (request.pointer == nullptr) {
            return static_cast<std::int32_t>(pins.listText.size() + 1);
        }
        return writeWideText(request);
    case GuiRequest::getValue:
        if (request.index == 0) {
            std::memcpy(request.pointer, &pins.position, sizeof pins.position);
        } else {
            std::memcpy(request.pointer, &pins.listValue, sizeof pins.listValue);
        }
        return 0;
    case GuiRequest::setValue:
        if (request.index == 0) {
            pins.position = request.number;
        } else {
            pins.listValue = request.value;
        }
        if (pins.reportBackAtOnce) {
            dispatch(static_cast<std::int32_t>(GuiOpcode::guiPinChanged), request.index);
        }
        return 0;
    default:
        return 0;
    }
}

// The second request 17: the host writes at most the count it was given, the
// last character a zero.
std::int32_t InstanceHarness::writeWideText(const Request& request) const {
    if (request.value <= 0) {
        return 0;
    }
    const std::size_t room = static_cast<std::size_t>(request.value);
    const std::size_t characters = std::min(room - 1, pins.listText.size());
    auto* buffer = static_cast<char16_t*>(request.pointer);
    std::copy_n(pins.listText.data(), characters, buffer);
    buffer[characters] = u'\0';
    return 0;
}

} // namespace zintrel::test
