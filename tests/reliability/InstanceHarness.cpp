/*
 * Runs one instance at a time, of the side chosen at construction, with the pin state kept in
 * `pins` rather than in the kit. Creating, dispatching and ending first copy that state into the
 * kit, and a dispatch copies the pin values back afterwards. A test can therefore edit `pins`
 * between calls, and the values carry over to the next instance.
 */
#include "InstanceHarness.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <stdexcept>
#include <utility>

namespace zintrel::test {

namespace {
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
} // namespace

InstanceHarness::InstanceHarness(MakeModuleFunction make, InstanceType type) : kit(nullptr, make), type(type) {
    if (!kit.surveyDeclarations()) {
        throw std::runtime_error("makeModule refused the processing-side instance");
    }
    kit.reserveInstances(1);
    kit.setRequestHook(&recorder);
}

InstanceHarness::~InstanceHarness() {
    if (alive()) {
        end();
    }
}

bool InstanceHarness::create() {
    if (alive()) {
        end();
    }
    // Before the call, so the pin count is set while the module is being made; the second pass
    // fills the pins of the new record.
    handPinsOver();
    record = kit.makeModule(0, static_cast<std::int32_t>(type), 0x1234);
    handPinsOver();
    return alive();
}

// Needs a live instance, as the record is dereferenced; `type` decides which layout it is read as.
const void* InstanceHarness::instanceAddress() const noexcept {
    return type == InstanceType::processing ? static_cast<SEModuleRecord*>(record)->instance
                                            : static_cast<SEGUIRecord*>(record)->instance;
}

std::int32_t InstanceHarness::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                       float number) {
    handPinsOver();
    const std::int32_t answer = kit.dispatch(record, opcode, index, value, pointer, number);
    takePinsBack();
    return answer;
}

std::int32_t InstanceHarness::end() {
    handPinsOver();
    // The record was part of the instance: it is gone with it.
    void* const ending = std::exchange(record, nullptr);
    // `record` is already null here, so `alive()` is false while the instance ends.
    return kit.end(ending);
}

void InstanceHarness::handPinsOver() {
    kit.setPinCount(pins.pinCount);
    kit.setReportBack(pins.reportBackAtOnce);
    if (host::HostPin* position = kit.pin(record, positionPin)) {
        position->setFloat(pins.position);
    }
    if (host::HostPin* list = kit.pin(record, listPin)) {
        list->setInt(pins.listValue);
        list->showText(pins.listText);
    }
}

// Only the two values return; the text, the pin count and the report-back setting go one way, into
// the kit.
void InstanceHarness::takePinsBack() {
    if (const host::HostPin* position = kit.pin(record, positionPin)) {
        pins.position = position->floatValue();
    }
    if (const host::HostPin* list = kit.pin(record, listPin)) {
        pins.listValue = list->intValue();
    }
}

} // namespace zintrel::test
