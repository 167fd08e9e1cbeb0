/*
 * Logs requests on their way into a KitHost and tells the test about pin writes once they have
 * been answered. `beforeAnswer` appends to the log, `afterAnswer` calls `onWrite`, and the
 * accessors filter or convert the log into new vectors, which allocate.
 */
#include "support/RequestRecorder.h"

#include <algorithm>
#include <iterator>

namespace zintrel::test {

namespace {
constexpr std::int32_t setValueRequest = 15;
}

RequestRecorder::RequestRecorder(std::size_t capacity) {
    recorded.reserve(capacity);
    // reserve may give more room than asked for, so the real capacity is kept: any growth past it
    // changes `capacity()` and shows in `fitted()`, even after a `clear`.
    reserved = recorded.capacity();
}

std::vector<std::int32_t> RequestRecorder::opcodes() const {
    std::vector<std::int32_t> codes;
    codes.reserve(recorded.size());
    for (const host::HostRequest& request : recorded) {
        codes.push_back(request.request);
    }
    return codes;
}

std::vector<host::HostRequest> RequestRecorder::writes() const {
    std::vector<host::HostRequest> found;
    std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(found),
                 [](const host::HostRequest& request) { return request.request == setValueRequest; });
    return found;
}

void RequestRecorder::beforeAnswer(host::KitHost&, const host::HostRequest& request) { recorded.push_back(request); }

// The host's answer is passed on unchanged.
std::int32_t RequestRecorder::afterAnswer(host::KitHost&, const host::HostRequest& request, std::int32_t answer) {
    if (request.request == setValueRequest && onWrite) {
        onWrite(request.index);
    }
    return answer;
}

} // namespace zintrel::test
