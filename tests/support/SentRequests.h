#pragma once

#include "host/kit/HostRequest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zintrel::test {

// What a request's pointer must be: null, the one the test handed the frame,
// or one of the frame's own (neither null nor the test's).
enum class PointerIs { null, given, framesOwn };

// One request as a frame must send it, argument by argument.
template <typename Code>
struct ExpectedRequest {
    Code request;
    std::int32_t index = 0;
    std::int32_t value = 0;
    PointerIs pointer = PointerIs::null;
    float number = 0.0f;
};

// Holds the requests a host kept to the expected ones, in order: each from
// `record`, with its code and every argument as expected (the float to the
// bit), `given` standing for the pointer the test handed the frame.
template <typename Code>
void expectSent(const std::vector<host::HostRequest>& requests, const void* record,
                const std::vector<ExpectedRequest<Code>>& expected, const void* given) {
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t at = 0; at < requests.size(); ++at) {
        SCOPED_TRACE(testing::Message() << "request " << at);
        const host::HostRequest& request = requests[at];
        const ExpectedRequest<Code>& wanted = expected[at];
        EXPECT_EQ(request.record, record);
        EXPECT_EQ(request.request, static_cast<std::int32_t>(wanted.request));
        EXPECT_EQ(request.index, wanted.index);
        EXPECT_EQ(request.value, wanted.value);
        switch (wanted.pointer) {
        case PointerIs::null: EXPECT_EQ(request.pointer, nullptr); break;
        case PointerIs::given: EXPECT_EQ(request.pointer, given); break;
        case PointerIs::framesOwn:
            EXPECT_NE(request.pointer, nullptr);
            EXPECT_NE(request.pointer, given);
            break;
        }
        EXPECT_EQ(std::bit_cast<std::uint32_t>(request.number), std::bit_cast<std::uint32_t>(wanted.number));
    }
}

} // namespace zintrel::test
