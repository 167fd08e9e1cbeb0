#include "PinHost.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zintrel::test {

PinHost::PinHost() {
    recorder.requests.reserve(256);
    recorder.answer = [this](const Request& request) { return answer(request); };
}

std::vector<Request> PinHost::writes() const {
    std::vector<Request> found;
    std::copy_if(recorder.requests.begin(), recorder.requests.end(), std::back_inserter(found),
                 [](const Request& request) { return request.opcode == 15; });
    return found;
}

std::int32_t PinHost::answer(const Request& request) {
    std::int32_t result = 0;
    switch (request.opcode) {
    case 14:
        writeValue(request);
        break;
    case 15:
        storeValue(request);
        if (onWrite) {
            onWrite(request.index);
        }
        break;
    case 17:
        result = answerWideText(request);
        break;
    default:
        break;
    }
    if (onRequest) {
        onRequest(request);
    }
    return result;
}

std::int32_t PinHost::answerWideText(const Request& request) const {
    if (request.index != 1) {
        return 0;
    }
    const auto length = static_cast<std::int32_t>(listText.size());
    const std::int32_t announced = countAnswer.value_or(writesZero ? length + 1 : length);
    if (request.pointer == nullptr) {
        return announced;
    }
    // Never more than the count the module was told, and the buffer is the
    // module's: nothing is written past it. Unless this is the host that
    // trusts its own announcement, and the module asked another record.
    const std::int32_t room = std::max(writesItsOwnCount ? announced : request.value, 0);
    if (room == 0) {
        return 0;
    }
    auto* buffer = static_cast<char16_t*>(request.pointer);
    const std::int32_t characters = std::min(writesZero ? room - 1 : room, length);
    std::copy_n(listText.begin(), characters, buffer);
    if (writesZero) {
        buffer[characters] = u'\0';
    }
    return 0;
}

void PinHost::writeValue(const Request& request) const {
    std::uint32_t bits = 0;
    if (request.index == 0) {
        bits = std::bit_cast<std::uint32_t>(position);
    } else if (request.index == 1) {
        bits = std::bit_cast<std::uint32_t>(listValue);
    }
    std::memcpy(request.pointer, &bits, sizeof bits);
}

void PinHost::storeValue(const Request& request) {
    if (request.index == 0) {
        position = request.number;
    } else if (request.index == 1) {
        listValue = request.value;
    }
}

} // namespace zintrel::test
