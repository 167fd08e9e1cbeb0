#pragma once

#include "abi/HostCallback.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zintrel::test {

// One request as the host received it.
struct Request {
    void* record;
    std::int32_t opcode;
    std::int32_t index;
    std::int32_t value;
    void* pointer;
    float number;
};

// A fake host: its request function logs every request in order and answers
// through `answer` (0 when unset). Each RecordingHost has a request function
// of its own, so that a test can tell which host a request reached.
class RecordingHost {
public:
    using Answer = std::function<std::int32_t(const Request&)>;

    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The function to hand to an instance as its HostCallback.
    HostCallback callback() const noexcept;

    std::vector<Request> requests;
    Answer answer;

    // The request codes received so far, in order.
    std::vector<std::int32_t> opcodes() const;

private:
    std::size_t slot;
};

} // namespace zintrel::test
