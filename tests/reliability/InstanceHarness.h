#pragma once

#include "abi/Exports.h"
#include "host/kit/HostRequest.h"
#include "host/kit/KitHost.h"
#include "support/RequestRecorder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::test {

// What the harness's host holds for one instance: the answer to the
// processing side's pin count, and the GUI side's two pins as the module
// declares them (the Animation Position float on pin 0, the List selection
// and its list text on pin 1). The harness hands them to the host kit before
// each call and takes back what the module wrote.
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
// host does, with the host kit: creation through `makeModule`, every later
// call through the record's dispatcher. Every request is recorded. The room
// for the records, the instance and its pins is made up front, so that
// neither recording nor answering allocates while a test counts or fails
// allocations.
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

    host::KitHost& host() noexcept { return kit; }
    // The requests recorded since the log was last cleared.
    const std::vector<host::HostRequest>& requests() const noexcept { return recorder.requests(); }
    // Forgets the logged requests, keeping the reserved capacity.
    void clearLog() noexcept { recorder.clear(); }
    // True while every request logged so far fitted the reserved capacity.
    bool logFitted() const noexcept { return recorder.fitted(); }

    HostPins pins;

private:
    void handPinsOver();
    void takePinsBack();

    host::KitHost kit;
    InstanceType type;
    RequestRecorder recorder{logCapacity};
    void* record = nullptr;
};

} // namespace zintrel::test
