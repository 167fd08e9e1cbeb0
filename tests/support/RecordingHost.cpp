/*
 * Gives up to eight fake hosts alive at once a distinct plain request function each. The
 * constructor claims a free entry in `hosts`, `callback` hands out the function compiled for that
 * entry, and a call to it finds the host again through the same index. The destructor frees the
 * entry for a later host.
 */
#include "support/RecordingHost.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace zintrel::test {

namespace {

// A HostCallback is a plain function without a context argument, so each live
// host occupies one slot, and each slot has a request function of its own.
constexpr std::size_t slotCount = 8;
std::array<RecordingHost*, slotCount> hosts{};

// The slot must be occupied, so a callback may only be called while its host lives. The request is
// logged before `answer` runs, which therefore finds it as the last entry of `requests`.
std::int32_t receive(std::size_t slot, const Request& request) {
    RecordingHost& host = *hosts[slot];
    host.requests.push_back(request);
    return host.answer ? host.answer(request) : 0;
}

template <std::size_t slot>
std::int32_t ZINTREL_CALL requestFunction(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                          void* pointer, float number) {
    return receive(slot, Request{record, opcode, index, value, pointer, number});
}

// Expands the indices 0 to 7 into `requestFunction<0>` to `requestFunction<7>`, so that position
// and slot agree.
template <std::size_t... slots>
constexpr std::array<HostCallback, slotCount> makeRequestFunctions(std::index_sequence<slots...>) {
    return {&requestFunction<slots>...};
}

constexpr std::array<HostCallback, slotCount> requestFunctions =
    makeRequestFunctions(std::make_index_sequence<slotCount>{});

} // namespace

// `slotCount` means no slot yet. If all are taken the constructor throws, and as the destructor
// then never runs, that value is not used as an index.
RecordingHost::RecordingHost() : slot(slotCount) {
    for (std::size_t candidate = 0; candidate < slotCount; ++candidate) {
        if (hosts[candidate] == nullptr) {
            hosts[candidate] = this;
            slot = candidate;
            return;
        }
    }
    throw std::logic_error("too many RecordingHosts alive at once");
}

RecordingHost::~RecordingHost() { hosts[slot] = nullptr; }

HostCallback RecordingHost::callback() const noexcept { return requestFunctions[slot]; }

std::vector<std::int32_t> RecordingHost::opcodes() const {
    std::vector<std::int32_t> codes;
    codes.reserve(requests.size());
    for (const Request& request : requests) {
        codes.push_back(request.opcode);
    }
    return codes;
}

} // namespace zintrel::test
