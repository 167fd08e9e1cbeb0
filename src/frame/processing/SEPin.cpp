#include "frame/processing/SEPin.h"

#include "abi/PinProperties.h"
#include "frame/processing/SEModule_base.h"

#include <cstring>

namespace zintrel {

namespace {

template <typename Value>
void writeLeading(std::uint32_t& storage, Value value) noexcept {
    static_assert(sizeof(Value) <= sizeof storage);
    std::memcpy(&storage, &value, sizeof value);
}

} // namespace

void SEPin::init(SEModule_base* newOwner, std::int32_t newIndex, std::int32_t newDatatype, void* newVariable) {
    owner = newOwner;
    index = newIndex;
    datatype = newDatatype;
    variableAddress = newVariable;
    status = 0;
    if (variableAddress != nullptr) {
        storage = 0;
        return;
    }
    // The pin's own storage starts as its datatype's zero (a 16-bit 0 in the
    // first two bytes, an 8-bit 0 in the first), or as the host's answer to
    // request 7; every other code leaves the pin without a variable.
    switch (datatype) {
    case datatypeInt16: writeLeading(storage, std::int16_t{0}); break;
    case datatypeByte: writeLeading(storage, std::int8_t{0}); break;
    case datatypeHostInitial: {
        // The host may open the owner again from inside request 7, which
        // replaces the table this pin lives in: the answer is stored only
        // while the pin still exists.
        SEModule_base& requester = *owner;
        const std::uint32_t table = requester.pinTableGeneration();
        const std::int32_t initial = requester.callHost(ProcessingRequest::pinInitialValue, index);
        if (requester.pinTableGeneration() != table) {
            return;
        }
        writeLeading(storage, initial);
        break;
    }
    case datatypeFloat: writeLeading(storage, 0.0f); break;
    case datatypeWord32: writeLeading(storage, std::int32_t{0}); break;
    default:
        // No storage of its own: the pin has no variable.
        return;
    }
    variableAddress = &storage;
}

void SEPin::initEmpty(SEModule_base* newOwner, std::int32_t newIndex) noexcept {
    owner = newOwner;
    index = newIndex;
    datatype = noDatatype;
    variableAddress = nullptr;
    status = 0;
    storage = 0;
}

std::int32_t SEPin::pinRequest0(void* pointer, std::int32_t value) {
    return owner->callHost(ProcessingRequest::pinRequest0, index, value, pointer);
}

std::int32_t SEPin::pinRequest4(void* pointer, std::int32_t value) {
    return owner->callHost(ProcessingRequest::pinRequest4, index, value, pointer);
}

bool SEPin::pinRequest1() { return owner->callHost(ProcessingRequest::pinRequest1, index) != 0; }

float SEPin::bufferFloat() {
    const std::int32_t start = owner->callHost(ProcessingRequest::pinBufferStart, index);
    const std::int32_t now = owner->hostRequest3();
    const float* buffer = nullptr;
    std::memcpy(&buffer, variableAddress, sizeof buffer);
    // Both positions are the host's; their difference wraps rather than overflows.
    const auto element = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(start));
    return buffer[element];
}

} // namespace zintrel
