#pragma once

#include "abi/Exports.h"
#include "support/RecordingHost.h"

#include <cstdint>
#include <string>

namespace zintrel::test {

// What the harness's host holds for one instance: the answer to the
// processing side's pin count, and the GUI side's two pins (the Animation
// Position float on pin 0, the List selection and its list text on pin 1).
struct HostPins {
    std::int32_t pinCount = 2;
    std::u16string listText;
    std::int32_t listValue = 0;
    float position = 0.0f;
    // When set, the host reports a pin write back at once, from inside the
    // write request, as a live host may.
    bool reportBackAtOnce = false;
};

// Drives one instance of the module through its host record only, as the
// host does: creation through a `makeModule`, every later call through the
// record's dispatcher. Its RecordingHost logs every request and answers them
// from `pins`. The log's capacity is reserved up front, so that logging a
// request allocates nothing while a test counts or fails allocations.
class InstanceHarness {
public:
    static constexpr std::size_t logCapacity = 256;

    InstanceHarness(MakeModuleFunction make, InstanceType type);
    ~InstanceHarness();
    InstanceHarness(const InstanceHarness&) = delete;
    InstanceHarness& operator=(const InstanceHarness&) = delete;

    // Asks for a new instance; true when a record came back. Ends the
    // previous instance first if one is alive.
    bool create();
    std::int32_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float number = 0.0f);
    // Opcode 1; afterwards no instance is alive. Answers the dispatcher's result.
    std::int32_t end();

    bool alive() const noexcept { return record != nullptr; }
    void* hostRecord() const noexcept { return record; }
    InstanceType side() const noexcept { return type; }
    // The instance's address as its record names it.
    const void* instanceAddress() const noexcept;

    RecordingHost& host() noexcept { return recording; }
    const RecordingHost& host() const noexcept { return recording; }
    // Forgets the logged requests, keeping the reserved capacity.
    void clearLog() noexcept { recording.requests.clear(); }
    // True while every request logged so far fitted the reserved capacity.
    bool logFitted() const noexcept { return recording.requests.capacity() == reservedCapacity; }

    HostPins pins;

private:
    std::int32_t answer(const Request& request);
    std::int32_t answerGui(const Request& request);
    std::int32_t writeWideText(const Request& request) const;
    HostCallback dispatcher() const noexcept;

    MakeModuleFunction make;
    InstanceType type;
    RecordingHost recording;
    std::size_t reservedCapacity = 0;
    void* record = nullptr;
};

} // namespace zintrel::test
