// Fuzz target: both sides' dispatchers, one processing-side and one GUI-side
// instance side by side, driven with arbitrary sequences of opcodes, indices,
// values and floats, and on the processing side events of every type: pin
// status events for pins in and around the table, posted calls (type 21) to
// an operation of the fuzz program's own, and any other type with any content.
// A scripted host answers every request from the input and, from inside the
// processing side's requests, calls into it again (opcode 0 among them, and
// events); allocations are made to fail, once or from some point on. Each
// instance is ended only at the end. Besides never crashing, each call answers
// what its opcode answers, the pin count always names a table of that many
// pins, a posted call runs once on its instance, and an input leaves no
// allocation behind. The host may show the long list text in one input of 64,
// chosen by the input's hash.

#include "AllocationFaults.h"
#include "FuzzCheck.h"
#include "InputSample.h"
#include "ScriptedHost.h"

#include "abi/ModuleEvent.h"
#include "abi/PinProperties.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEModuleRecord.h"
#include "frame/processing/SEModule_base.h"
#include "support/CountingAllocator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

using namespace zintrel;
using namespace zintrel::fuzz;

// One input in this many may be shown the long list text.
constexpr std::uint32_t longTextInputs = 64;
constexpr std::uint32_t longTextChoice = 1;

constexpr std::int32_t endOpcode = 1;
constexpr auto pinStatusEvent = static_cast<std::int32_t>(ModuleEventType::pinStatusEvent);
constexpr auto postedCallEvent = static_cast<std::int32_t>(ModuleEventType::postedCallEvent);
// Host calls open at once, nested ones included, up to which the host calls
// into the processing side again from inside a request.
constexpr int deepestReentry = 3;

// The operation that posted calls name, and what it saw.
struct PostedCalls {
    const SEModule_base* expected = nullptr;
    int ran = 0;
    bool onTheRightInstance = true;
};
PostedCalls postedCalls;

void ZINTREL_CALL notePostedCall(SEModule_base& instance) {
    ++postedCalls.ran;
    postedCalls.onTheRightInstance = postedCalls.onTheRightInstance && &instance == postedCalls.expected;
}

const SEModule_base& instanceOf(void* record) {
    return *static_cast<const SEModule_base*>(static_cast<SEModuleRecord*>(record)->instance);
}

// The count names exactly a table of that many pins: the last one exists, is
// bound to its slot and belongs to the instance.
void checkPinTable(void* record) {
    auto& instance = const_cast<SEModule_base&>(instanceOf(record));
    const std::int32_t count = instance.getPinCount();
    check(count >= 0, "the pin count is never negative");
    if (count > 0) {
        const SEPin* last = instance.pinAt(count - 1);
        check(last->getIndex() == count - 1 && last->getOwner() == &instance,
              "a pin count names a table of that many pins");
    }
}

std::int32_t chooseOpcode(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        return input.ConsumeIntegral<std::int32_t>();
    }
    return input.ConsumeIntegralInRange(-1, 14);
}

std::int32_t chooseArgument(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 6) : input.ConsumeIntegral<std::int32_t>();
}

void checkPinDeclaration(std::int32_t answer, std::int32_t index, const PinProperties& declaration) {
    const bool declared = index == 0 || index == 1;
    check(answer == (declared ? 1 : 0), "processing opcode 6 answers 1 for pins 0 and 1 only");
    if (declared) {
        check(declaration.name != nullptr, "a declared pin has a name");
        check(declaration.datatype == (index == 0 ? 6 : 0), "pin 0 is a float pin, pin 1 a list pin");
        check(declaration.flags == pinFlagGui, "both pins are GUI pins");
    }
}

void checkProcessFunctionInfo(std::int32_t answer, const SEModuleRecord* record) {
    const auto* info =
        reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(answer)));
    check(info != nullptr, "processing opcode 13 answers the address of the record");
    check(info->one == 1 && info->functionRefSize == 16 && info->zero == 0, "opcode 13's record holds 1, 16, ..., 0");
    check(info->function != nullptr && info->function->code == record->processCode,
          "opcode 13 names the instance's current process function");
}

ModuleEvent eventFrom(void* record, FuzzedDataProvider& input) {
    ModuleEvent event{};
    event.stamp = input.ConsumeIntegral<std::int32_t>();
    event.intData = input.ConsumeIntegral<std::int32_t>();
    event.intData2 = input.ConsumeIntegral<std::int32_t>();
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
        // A pin status event names a pin of the table, or one just outside it.
        event.type = pinStatusEvent;
        const std::int32_t count = instanceOf(record).getPinCount();
        event.target = input.ConsumeIntegralInRange<std::int32_t>(-2, std::max(count, 0) + 2);
        break;
    }
    case 1:
        event.type = postedCallEvent;
        event.target = static_cast<std::intptr_t>(SEModule_base::referenceTo(&notePostedCall).code);
        break;
    default:
        // Every other type is safe to send with any content.
        do {
            event.type =
                input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 3) : input.ConsumeIntegral<std::int32_t>();
        } while (event.type == pinStatusEvent || event.type == postedCallEvent);
        event.target = input.ConsumeIntegral<std::int32_t>();
        break;
    }
    return event;
}

void dispatchProcessing(ScriptedHost& host, void* record, FuzzedDataProvider& input) {
    auto* moduleRecord = static_cast<SEModuleRecord*>(record);
    if (input.ConsumeIntegralInRange(0, 5) == 0) {
        ModuleEvent event = eventFrom(record, input);
        const int ranBefore = postedCalls.ran;
        host.deliverEvent(record, event);
        if (event.type == postedCallEvent) {
            check(postedCalls.ran == ranBefore + 1 && postedCalls.onTheRightInstance,
                  "a posted call runs once, on the instance it was delivered to");
        }
        checkPinTable(record);
        return;
    }
    const std::int32_t opcode = chooseOpcode(input);
    if (opcode == endOpcode) {
        return;
    }
    const std::int32_t index = chooseArgument(input);
    const std::int32_t value = chooseArgument(input);
    const float number = input.ConsumeFloatingPoint<float>();
    PinProperties declaration;
    std::memset(&declaration, 0, sizeof declaration);
    const std::int32_t answer = host.dispatch(record, opcode, index, value, &declaration, number);
    switch (opcode) {
    case 6: checkPinDeclaration(answer, index, declaration); break;
    case 13: checkProcessFunctionInfo(answer, moduleRecord); break;
    default: check(answer == 0, "processing opcodes other than 1, 6 and 13 answer 0"); break;
    }
    checkPinTable(record);
}

// From inside the processing side's requests (pin count, module opened), the
// host calls into it again now and then: any opcode but 1, or an event.
class ProcessingReentry : public ScriptedHost::Reentry {
public:
    ProcessingReentry(FuzzedDataProvider& input, void* record) : input(input), record(record) {}

    void during(ScriptedHost& host, const host::HostRequest& request) override {
        if (request.record != record || request.depth >= deepestReentry || input.ConsumeIntegralInRange(0, 3) != 0) {
            return;
        }
        dispatchProcessing(host, record, input);
    }

private:
    FuzzedDataProvider& input;
    void* record;
};

void dispatchGui(ScriptedHost& host, void* record, FuzzedDataProvider& input) {
    const std::int32_t opcode = chooseOpcode(input);
    if (opcode == endOpcode) {
        return;
    }
    const std::int32_t index = chooseArgument(input);
    if (opcode == 7) {
        check(host.changePin(record, index).writeCount <= 1, "a pin change writes at most one pin");
        return;
    }
    const std::int32_t value = chooseArgument(input);
    const float number = input.ConsumeFloatingPoint<float>();
    std::array<std::uint8_t, 64> scratch{};
    check(host.dispatch(record, opcode, index, value, scratch.data(), number) == 0,
          "GUI opcodes other than 1 answer 0 (opcode 10 included, whose default is false)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const InputSample sample(data, size);
    const std::int64_t liveBefore = test::allocationCounts().live();
    {
        ScriptedHost host(input, sample.oneIn(longTextInputs, longTextChoice));
        void* processing = host.create(InstanceType::processing);
        void* gui = host.create(InstanceType::gui);
        check(processing != nullptr && gui != nullptr, "makeModule makes an instance of either side");
        postedCalls = {&instanceOf(processing), 0, true};
        ProcessingReentry reentry(input, processing);
        host.setReentry(&reentry);
        for (int call = 0; call < 64 && input.remaining_bytes() > 0; ++call) {
            armAllocationFailure(input);
            if (input.ConsumeBool()) {
                dispatchProcessing(host, processing, input);
            } else {
                dispatchGui(host, gui, input);
            }
            test::clearAllocationFailure();
        }
        host.setReentry(nullptr);
        host.end(processing);
        host.end(gui);
    }
    check(test::allocationCounts().live() == liveBefore, "an input leaves no allocation behind");
    return 0;
}
