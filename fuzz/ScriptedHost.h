#pragma once

#include "abi/Exports.h"
#include "host/kit/KitHost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zintrel::fuzz {

// What one GUI pin-change handler run (opcode 7) read from the host and wrote
// back, as the host saw it. Nested runs, started by the host reporting a write
// back at once, have a depth above 1.
struct HandlerRun {
    static constexpr std::size_t textCapacity = 128;

    bool textDelivered = false; // the second request 17 was answered
    std::array<char16_t, textCapacity> text{};
    std::size_t textLength = 0; // the delivered text: what the host wrote, up to its first zero
    bool listValueRead = false;
    std::int32_t listValue = 0;
    bool positionRead = false;
    float position = 0.0f;
    // The allocator's failure count when this run's first write went out; -1
    // while it has written nothing.
    std::int64_t failuresAtWrite = -1;

    std::u16string_view deliveredText() const noexcept { return {text.data(), textLength}; }
};

struct PinWrite {
    int depth = 0;
    std::int32_t index = 0;
    std::int32_t value = 0;
    float number = 0.0f;
};

// The report of one top-level GUI pin change.
struct PinChangeReport {
    static constexpr std::size_t writeCapacity = 8;

    HandlerRun outer;
    std::array<PinWrite, writeCapacity> writes{};
    std::size_t writeCount = 0; // every write, nested ones included
    std::int64_t failuresBefore = 0; // the allocator's failure count when the change began
    std::int64_t failuresHit = 0;    // injected allocation failures during the whole change
    bool reportedBackAtOnce = false;
};

// A host whose every answer is taken from the fuzz input: pin counts, text
// lengths (negative, zero, huge or honest), texts with and without a zero,
// pin values, and whether a pin write is reported back at once. It is the
// host kit, with the input choosing its answers request by request through
// the kit's request hook. Once the instances exist it allocates nothing of
// its own, so that the counting allocator's balance belongs to the library
// alone. After a text that ends with a zero, the rest of the library's buffer
// is poisoned: a library that reads past what the host wrote is caught there.
class ScriptedHost : private host::RequestHook {
public:
    explicit ScriptedHost(FuzzedDataProvider& input);
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // makeModule; null when the library refused.
    void* create(InstanceType type);
    std::int32_t dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                          float number);
    // Opcode 1, checking that it answers 1.
    void end(void* record);

    // A top-level opcode 7 on a GUI instance, with the host's answers taken
    // from the input; the report says what the handler read and wrote.
    PinChangeReport changePin(void* guiRecord, std::int32_t pin);

private:
    void beforeAnswer(host::KitHost& kit, const host::HostRequest& request) override;
    std::int32_t afterAnswer(host::KitHost& kit, const host::HostRequest& request, std::int32_t answer) override;

    std::int32_t pinCountAnswer();
    void chooseText(host::HostPin* pin);
    std::int32_t textLengthAnswer();
    void chooseValue(host::HostPin* pin);
    void noteText(const host::HostRequest& request);
    void noteValue(const host::HostRequest& request);
    void recordWrite(const host::HostRequest& request);
    HandlerRun* activeRun(const host::HostRequest& request) noexcept;

    FuzzedDataProvider& input;
    host::KitHost kit;
    // The text the host hands over at the next request 17, shown by the pin.
    std::array<char16_t, HandlerRun::textCapacity> pendingText{};
    std::size_t pendingLength = 0;

    // Bookkeeping of the pin change in progress.
    PinChangeReport* report = nullptr;
    bool reportBackAtOnce = false;
};

} // namespace zintrel::fuzz
