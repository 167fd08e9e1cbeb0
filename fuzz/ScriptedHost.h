#pragma once

#include "abi/Exports.h"
#include "abi/ModuleEvent.h"
#include "host/kit/KitHost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zintrel::fuzz {

// A list text of more than a million characters, past the point where the
// library's comma counter adds up its lanes; made once, when the fuzz program
// starts, so that handing it to a pin allocates nothing.
std::u16string_view longListText() noexcept;

// What one GUI pin-change handler run (opcode 7) read from the host and wrote
// back, as the host saw it. Nested runs, started by the host reporting a write
// back at once, have a depth above 1.
struct HandlerRun {
    static constexpr std::size_t textCapacity = 128;

    bool textDelivered = false; // the second request 17 was answered
    std::array<char16_t, textCapacity> text{};
    std::size_t textLength = 0; // the delivered text: what the host wrote, up to its first zero
    // The host ended its text: it wrote a zero, or filled the room it was
    // given. A host that writes fewer units and no zero leaves the rest of
    // the room as it was, which the module reads as part of the text (never
    // past the room): what it then writes cannot be told from the delivery.
    bool textEnded = true;
    bool longText = false; // the delivered text is the start of longListText()
    bool listValueRead = false;
    std::int32_t listValue = 0;
    bool positionRead = false;
    float position = 0.0f;
    // The allocator's failure count, less the failures of changes reported
    // from inside a request, when this run's first write went out; -1 while
    // it has written nothing.
    std::int64_t failuresAtWrite = -1;

    std::u16string_view deliveredText() const noexcept {
        return longText ? longListText().substr(0, textLength) : std::u16string_view{text.data(), textLength};
    }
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
    std::size_t writeCount = 0;      // every write, nested ones included
    std::int64_t failuresBefore = 0; // the failure count (as for failuresAtWrite) when the change began
    std::int64_t failuresHit = 0;    // injected allocation failures the change met, not its nested changes
    bool reportedBackAtOnce = false;
    // The instance reported into, and the host calls open around its
    // handler's requests (1 for a change the host starts itself, more for one
    // it reports from inside a request).
    const void* record = nullptr;
    int depth = 1;
};

// A host whose every answer is taken from the fuzz input: pin counts, text
// lengths (negative, zero, huge or honest), texts with and without a zero,
// pin values, and whether a pin write is reported back at once. It is the
// host kit, with the input choosing its answers request by request through
// the kit's request hook. Once the instances exist it allocates nothing of
// its own, so that the counting allocator's balance belongs to the library
// alone. Whatever lies past the library's text buffer is poisoned: a library
// that reads beyond the buffer is caught at once.
//
// The long list text costs milliseconds a delivery (the library's buffer of a
// million characters, filled, written and scanned), against microseconds for
// the rest of an input; a host shows it only where `longTextShown` says so,
// which a fuzz target decides for one input in many (see InputSample).
class ScriptedHost : private host::RequestHook {
public:
    ScriptedHost(FuzzedDataProvider& input, bool longTextShown);
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // makeModule; null when the library refused.
    void* create(InstanceType type);
    std::int32_t dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                          float number);
    // Opcode 1, checking that it answers 1.
    void end(void* record);

    // Opcode 7 on a GUI instance, with the host's answers taken from the
    // input; the report says what the handler read and wrote. It may be sent
    // from inside a request (see Reentry): the report in progress is put
    // aside meanwhile.
    PinChangeReport changePin(void* guiRecord, std::int32_t pin);
    // Delivers an event through a processing-side record's event entry.
    void deliverEvent(void* processingRecord, ModuleEvent& event);

    // Code of a fuzz target's own that runs inside every request, once the
    // host has chosen its answer and before it answers: there it may call
    // into any instance again, as a live host may.
    class Reentry {
    public:
        virtual ~Reentry() = default;
        virtual void during(ScriptedHost& host, const host::HostRequest& request) = 0;
    };
    void setReentry(Reentry* code) noexcept { reentry = code; }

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
    bool pendingLong = false; // the pin shows longListText() instead
    bool longTextShown;

    // Bookkeeping of the pin change in progress.
    PinChangeReport* report = nullptr;
    bool reportBackAtOnce = false;
    Reentry* reentry = nullptr;
    // Allocation failures met by changes sent from inside a request, which
    // belong to them and not to the change they were sent from.
    std::int64_t nestedFailures = 0;
    std::int64_t ownFailures() const noexcept;
};

} // namespace zintrel::fuzz
