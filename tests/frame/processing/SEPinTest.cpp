#include "frame/processing/SEModule_base.h"
#include "frame/processing/SEPin.h"

#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zintrel {
namespace {

using test::TestHost;
using Request = host::HostRequest;
using enum ProcessingRequest;

constexpr std::int32_t pinIndex = 3;
// Four equal bytes, so the pattern reads the same in either byte order and any partly written
// value stands out.
constexpr std::uint32_t prefilled = 0xA5A5A5A5u;
constexpr std::int32_t initialValue = 0x12345678;

// A pin of a plain instance whose host answers request 7 with
// `request7Answer` and the pin's other requests with `hostAnswer`.
class SEPinTest : public ::testing::Test {
protected:
    SEPinTest() {
        host.adopt(owner.hostRecord(), host::Side::processing);
        // The lambdas capture the fixture and not a value, so changing request7Answer or
        // hostAnswer later changes the next answer without registering it again.
        host.answer(pinInitialValue, [this](const Request&) { return request7Answer; });
        for (const ProcessingRequest request : {pinRequest0, pinRequest1, pinRequest4}) {
            host.answer(request, [this](const Request&) { return hostAnswer; });
        }
    }

    // Fills the pin's own storage with a known pattern, so that a later init
    // shows exactly which bytes it writes.
    void prefillStorage() {
        // Datatype 5 is the one that stores the host's answer in the pin, which makes it the way
        // to plant an arbitrary pattern from outside. The answer is then restored and the request
        // forgotten, so the test starts with a clean count.
        request7Answer = static_cast<std::int32_t>(prefilled);
        pin.init(&owner, pinIndex, 5, nullptr);
        request7Answer = initialValue;
        host.clearKeptRequests();
        ASSERT_EQ(pin.getStorage(), prefilled);
    }

    void expectRequest(const Request& request, ProcessingRequest code, std::int32_t index, std::int32_t value,
                       void* pointer) {
        EXPECT_EQ(request.record, owner.hostRecord());
        EXPECT_EQ(request.request, codeNumber(code));
        EXPECT_EQ(request.index, index);
        EXPECT_EQ(request.value, value);
        EXPECT_EQ(request.pointer, pointer);
        EXPECT_EQ(request.number, 0.0f);
    }

    TestHost host;
    // A plain member, not allocated with new, so it must not be sent the close opcode, which would
    // free it.
    SEModule_base owner{TestHost::requestFunction(), 0};
    SEPin pin;
    std::int32_t request7Answer = initialValue;
    std::int32_t hostAnswer = 0;
};

TEST_F(SEPinTest, InitChoosesOwnStorageByDatatype) {
    struct Case {
        std::int32_t datatype;
        bool ownStorage;
        std::uint32_t storage; // after init over a storage of 0xA5 bytes
        bool asksHost;
    };
    const Case cases[] = {
        {0, true, 0xA5A50000u, false}, // a 16-bit 0 in the first two bytes
        {4, true, 0xA5A5A500u, false}, // an 8-bit 0 in the first byte
        {5, true, static_cast<std::uint32_t>(initialValue), true},
        {6, true, 0u, false}, // the float 0.0
        {8, true, 0u, false}, // the 32-bit integer 0
        {1, false, prefilled, false},
        {2, false, prefilled, false},
        {3, false, prefilled, false},
        {7, false, prefilled, false},
        {9, false, prefilled, false},
        {100, false, prefilled, false},
        {-1, false, prefilled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "datatype " << c.datatype);
        prefillStorage();
        pin.init(&owner, pinIndex, c.datatype, nullptr);
        EXPECT_EQ(pin.getOwner(), &owner);
        EXPECT_EQ(pin.getIndex(), pinIndex);
        EXPECT_EQ(pin.getDatatype(), c.datatype);
        EXPECT_EQ(pin.getStatus(), 0);
        EXPECT_EQ(pin.getVariableAddress(), c.ownStorage ? pin.getStorageAddress() : nullptr);
        EXPECT_EQ(pin.getStorage(), c.storage);
        if (c.asksHost) {
            ASSERT_EQ(host.keptRequests().size(), 1u);
            expectRequest(host.keptRequests()[0], pinInitialValue, pinIndex, 0, nullptr);
        } else {
            EXPECT_TRUE(host.keptRequests().empty());
        }
    }
}

TEST_F(SEPinTest, InitKeepsTheModulesVariableAndAsksNothing) {
    std::uint32_t variable = 0xFEEDu;
    for (const std::int32_t datatype : {0, 4, 5, 6, 8, 3, -1}) {
        SCOPED_TRACE(testing::Message() << "datatype " << datatype);
        prefillStorage();
        pin.init(&owner, pinIndex, datatype, &variable);
        // A variable given by the module wins over the datatype: even 5 asks the host nothing, and
        // even 3 and -1, which have no own storage, keep the address.
        EXPECT_EQ(pin.getVariableAddress(), &variable);
        // The unused storage is cleared here, unlike in an init without a variable, where an
        // unsupported datatype leaves it as it was.
        EXPECT_EQ(pin.getStorage(), 0u);
        EXPECT_EQ(pin.getDatatype(), datatype);
        EXPECT_TRUE(host.keptRequests().empty());
    }
    // The pin only remembers the address; after all seven inits the variable still holds its first
    // value.
    EXPECT_EQ(variable, 0xFEEDu);
}

TEST_F(SEPinTest, InitEmptyLeavesADefinedPinWithoutVariable) {
    prefillStorage();
    pin.initEmpty(&owner, 9);
    EXPECT_EQ(pin.getOwner(), &owner);
    EXPECT_EQ(pin.getIndex(), 9);
    // The datatype -1 marks the pin as having no type, while its owner and index are set as usual.
    EXPECT_EQ(pin.getDatatype(), -1);
    EXPECT_EQ(pin.getVariableAddress(), nullptr);
    EXPECT_EQ(pin.getStatus(), 0);
    EXPECT_EQ(pin.getStorage(), 0u);
    EXPECT_TRUE(host.keptRequests().empty());
}

TEST_F(SEPinTest, PinRequestsTakeThePointerFirstAndPassTheAnswerBack) {
    pin.init(&owner, pinIndex, 8, nullptr);
    struct Case {
        const char* name;
        // The operations take the pointer before the value, although the kept request is compared
        // with the value first; the member pointer lets one loop run both.
        std::int32_t (SEPin::*operation)(void*, std::int32_t);
        ProcessingRequest request;
    };
    for (const Case& c : {Case{"pinRequest0", &SEPin::pinRequest0, pinRequest0},
                          Case{"pinRequest4", &SEPin::pinRequest4, pinRequest4}}) {
        SCOPED_TRACE(c.name);
        host.clearKeptRequests();
        // The same answer serves both operations, so the request code is what tells them apart. A
        // negative value shows that the result keeps its sign.
        hostAnswer = -7;
        int buffer = 0;
        EXPECT_EQ((pin.*c.operation)(&buffer, 42), -7);
        ASSERT_EQ(host.keptRequests().size(), 1u);
        expectRequest(host.keptRequests()[0], c.request, pinIndex, 42, &buffer);
    }
}

TEST_F(SEPinTest, PinRequest1IsTrueForAnyAnswerButZero) {
    pin.init(&owner, pinIndex, 8, nullptr);
    struct Case {
        std::int32_t answer;
        bool expected;
    };
    // The answer is tested against zero, not against 1 or for being positive, so 7 and -1 count as
    // true as well.
    for (const Case c : {Case{1, true}, Case{7, true}, Case{-1, true}, Case{0, false}}) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer);
        host.clearKeptRequests();
        hostAnswer = c.answer;
        EXPECT_EQ(pin.pinRequest1(), c.expected);
        ASSERT_EQ(host.keptRequests().size(), 1u);
        expectRequest(host.keptRequests()[0], pinRequest1, pinIndex, 0, nullptr);
    }
}

TEST_F(SEPinTest, BufferFloatReadsTheElementAtTheHostsPosition) {
    float samples[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
    struct Case {
        std::int32_t start; // answer to request 8
        std::int32_t now;   // answer to request 3
        std::size_t bufferStart;
        float expected;
    };
    // The element read is now minus start, counted from the buffer's address: 103 - 100 = 3 gives
    // samples[3], and 8 - 10 = -2 from samples + 4 gives samples[2]. Each case stays within the
    // eight samples.
    const Case cases[] = {
        {100, 103, 0, 3.5f},
        {5, 5, 2, 2.5f},
        {10, 8, 4, 2.5f}, // a position before the start reads before the buffer's address
        {-2, 1, 1, 4.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " now " << c.now);
        float* buffer = samples + c.bufferStart; // the pin's variable holds the buffer's address
        // The pin gets the address of the pointer, not of the samples, and follows it when read.
        // The pointer lives for one pass of the loop, so every pass needs its own init.
        pin.init(&owner, pinIndex, 6, &buffer);
        host.clearKeptRequests();
        host.answer(pinBufferStart, c.start);
        host.answer(hostRequest3, c.now);
        EXPECT_EQ(pin.bufferFloat(), c.expected);
        ASSERT_EQ(host.keptRequests().size(), 2u);
        // The start is asked for before the current position. The second request goes out with
        // index 0 because it concerns the module and not this pin.
        expectRequest(host.keptRequests()[0], pinBufferStart, pinIndex, 0, nullptr);
        expectRequest(host.keptRequests()[1], hostRequest3, 0, 0, nullptr);
    }
}

} // namespace
} // namespace zintrel
