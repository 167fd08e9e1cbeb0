#pragma once

#include "abi/HostCallback.h"
#include "support/RecordingHost.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::test {

// A fake host for one GUI-side instance of the module: it holds the two GUI
// pins (pin 0 a float, pin 1 an integer) and the List pin's text, answers
// requests 14, 15 and 17 from them as the host does, and records every
// request. Recording allocates nothing once room is reserved, so allocation
// counts taken around a handler call see only the module's own.
class PinHost {
public:
    PinHost();
    PinHost(const PinHost&) = delete;
    PinHost& operator=(const PinHost&) = delete;

    HostCallback callback() const noexcept { return recorder.callback(); }
    const std::vector<Request>& requests() const noexcept { return recorder.requests; }
    std::vector<std::int32_t> opcodes() const { return recorder.opcodes(); }
    // The pin writes (request 15) received so far.
    std::vector<Request> writes() const;
    void forgetRequests() noexcept { recorder.requests.clear(); }

    // Pin 1's list specification text.
    std::u16string listText;
    // Pin 0's value.
    float position = 0.0f;
    // Pin 1's value.
    std::int32_t listValue = 0;

    // The first answer to request 17; unset, the text's length with its zero.
    std::optional<std::int32_t> countAnswer;
    // Whether the second request 17 ends the text with a zero within the count.
    bool writesZero = true;
    // Called during request 15, after the value is stored, with the written
    // pin's index: a host that reports the change back at once.
    std::function<void(std::int32_t pin)> onWrite;
    // Called during every request, after it has been answered (the value
    // written or stored, the count chosen): a host that reports a change into
    // any instance from inside any request.
    std::function<void(const Request& request)> onRequest;
    // A host that writes as many characters as it announced in its first
    // answer, whatever count the second request carries.
    bool writesItsOwnCount = false;

private:
    std::int32_t answer(const Request& request);
    std::int32_t answerWideText(const Request& request) const;
    void writeValue(const Request& request) const;
    void storeValue(const Request& request);

    RecordingHost recorder;
};

} // namespace zintrel::test
