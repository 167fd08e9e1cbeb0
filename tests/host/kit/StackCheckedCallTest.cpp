// The thunk every call into the library goes through: the callee's arguments
// arrive as a C caller passes them, its answer comes back, and a callee that
// removes its own arguments is measured and survived.

#include "host/kit/StackCheckedCall.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>

#if defined(_WIN32)
#define TEST_CALLEE_POPS __stdcall
#else
#define TEST_CALLEE_POPS __attribute__((stdcall))
#endif

namespace zintrel::test {
namespace {

using host::stackCheckedCall;

// What the last callee received.
struct Received {
    void* record = nullptr;
    std::int32_t words[3] = {};
    void* pointer = nullptr;
    std::uint32_t numberBits = 0;
};
Received received;

// A dispatcher's arguments, the float's bits among them, and an answer made
// from all of them.
std::int32_t take(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                  float number) {
    received = Received{record, {opcode, index, value}, pointer, std::bit_cast<std::uint32_t>(number)};
    return opcode * 3 + index - value;
}

std::int32_t ZINTREL_CALL cdeclDispatcher(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                          void* pointer, float number) {
    return take(record, opcode, index, value, pointer, number);
}

std::int32_t TEST_CALLEE_POPS calleePopsDispatcher(void* record, std::int32_t opcode, std::int32_t index,
                                                   std::int32_t value, void* pointer, float number) {
    return take(record, opcode, index, value, pointer, number);
}

void* ZINTREL_CALL cdeclMake(std::int32_t module, std::int32_t type, HostCallback callback, std::int32_t hostData) {
    received = Received{reinterpret_cast<void*>(callback), {module, type, hostData}};
    return &received;
}

void* TEST_CALLEE_POPS calleePopsMake(std::int32_t module, std::int32_t type, HostCallback callback,
                                      std::int32_t hostData) {
    return cdeclMake(module, type, callback, hostData);
}

std::int32_t ZINTREL_CALL cdeclProperties(std::int32_t module, ModuleProperties* properties) {
    received = Received{properties, {module}};
    return module + 1;
}

std::int32_t TEST_CALLEE_POPS calleePopsProperties(std::int32_t module, ModuleProperties* properties) {
    return cdeclProperties(module, properties);
}

void ZINTREL_CALL cdeclEvent(void* instance, ModuleEvent* event) { received = Received{instance, {}, event}; }

void TEST_CALLEE_POPS calleePopsEvent(void* instance, ModuleEvent* event) { cdeclEvent(instance, event); }

template <typename Function, typename CalleePops>
Function asDeclared(CalleePops function) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(function));
}

TEST(StackCheckedCallTest, TheDispatcherGetsEveryArgumentAndTheCalleePopsOneIsMeasured) {
    const struct {
        const char* name;
        HostCallback dispatcher;
        std::int32_t popped;
    } cases[] = {{"cdecl", &cdeclDispatcher, 0}, {"callee-pops", asDeclared<HostCallback>(&calleePopsDispatcher), 24}};
    for (const auto& entry : cases) {
        int record = 0;
        int pointed = 0;
        std::int32_t popped = -1;
        received = {};
        const std::int32_t answer =
            stackCheckedCall(entry.dispatcher, &record, 7, -2, 0x12345678, &pointed, -0.375f, popped);
        EXPECT_EQ(answer, 7 * 3 - 2 - 0x12345678) << entry.name;
        EXPECT_EQ(popped, entry.popped) << entry.name;
        EXPECT_EQ(received.record, &record) << entry.name;
        EXPECT_EQ(received.words[0], 7) << entry.name;
        EXPECT_EQ(received.words[1], -2) << entry.name;
        EXPECT_EQ(received.words[2], 0x12345678) << entry.name;
        EXPECT_EQ(received.pointer, &pointed) << entry.name;
        EXPECT_EQ(received.numberBits, std::bit_cast<std::uint32_t>(-0.375f)) << entry.name;
    }
}

TEST(StackCheckedCallTest, EachEntryOfTheContractIsMeasuredByItsArgumentWords) {
    ModuleProperties properties{};
    ModuleEvent event{};
    int instance = 0;
    const HostCallback callback = &cdeclDispatcher;
    for (const bool calleePops : {false, true}) {
        std::int32_t popped = -1;
        received = {};
        EXPECT_EQ(stackCheckedCall(calleePops ? asDeclared<GetModulePropertiesFunction>(&calleePopsProperties)
                                              : &cdeclProperties,
                                   4, &properties, popped),
                  5);
        EXPECT_EQ(popped, calleePops ? 8 : 0);
        EXPECT_EQ(received.record, &properties);
        EXPECT_EQ(received.words[0], 4);

        received = {};
        EXPECT_EQ(stackCheckedCall(calleePops ? asDeclared<MakeModuleFunction>(&calleePopsMake) : &cdeclMake, 1, 2,
                                   callback, -9, popped),
                  &received);
        EXPECT_EQ(popped, calleePops ? 16 : 0);
        EXPECT_EQ(received.record, reinterpret_cast<void*>(callback));
        EXPECT_EQ(received.words[0], 1);
        EXPECT_EQ(received.words[1], 2);
        EXPECT_EQ(received.words[2], -9);

        received = {};
        stackCheckedCall(calleePops ? asDeclared<EventEntry>(&calleePopsEvent) : &cdeclEvent, &instance, &event,
                         popped);
        EXPECT_EQ(popped, calleePops ? 8 : 0);
        EXPECT_EQ(received.record, &instance);
        EXPECT_EQ(received.pointer, &event);
    }
}

std::int32_t ZINTREL_CALL throwingDispatcher(void*, std::int32_t opcode, std::int32_t, std::int32_t, void*, float) {
    throw std::runtime_error("thrown with opcode " + std::to_string(opcode));
}

TEST(StackCheckedCallTest, AnExceptionUnwindsThroughTheThunkAndTheCallerGoesOn) {
    std::int32_t popped = -1;
    try {
        stackCheckedCall(&throwingDispatcher, nullptr, 42, 0, 0, nullptr, 0.0f, popped);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown with opcode 42");
    }
    int record = 0;
    EXPECT_EQ(stackCheckedCall(&cdeclDispatcher, &record, 1, 0, 0, nullptr, 0.0f, popped), 3);
    EXPECT_EQ(popped, 0);
}

} // namespace
} // namespace zintrel::test
