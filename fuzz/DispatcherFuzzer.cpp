// Fuzz target: both sides' dispatchers, one processing-side and one GUI-side
// instance side by side, driven with arbitrary sequences of opcodes, indices,
// values and floats (and, on the processing side, events of the types that
// carry no address), while a scripted host answers every request from the
// input. Each instance is ended only at the end. Besides never crashing, each
// call answers what its opcode answers, and an input leaves no allocation
// behind.

#include "FuzzCheck.h"
#include "ScriptedHost.h"

#include "abi/ModuleEvent.h"
#include "abi/PinProperties.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEModuleRecord.h"
#include "support/CountingAllocator.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using namespace zintrel;
using namespace zintrel::fuzz;

constexpr std::int32_t endOpcode = 1;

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

void dispatchProcessing(ScriptedHost& host, void* record, FuzzedDataProvider& input) {
    auto* moduleRecord = static_cast<SEModuleRecord*>(record);
    if (input.ConsumeIntegralInRange(0, 9) == 0) {
        // Types 0 and 21 carry a pin index and a code address that the host
        // must get right; every other type is safe to send with any content.
        ModuleEvent event{};
        event.stamp = input.ConsumeIntegral<std::int32_t>();
        do {
            event.type = input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 3) : input.ConsumeIntegral<std::int32_t>();
        } while (event.type == 0 || event.type == 21);
        event.intData = input.ConsumeIntegral<std::int32_t>();
        event.intData2 = input.ConsumeIntegral<std::int32_t>();
        event.target = input.ConsumeIntegral<std::int32_t>();
        moduleRecord->eventDispatcher(moduleRecord->instance, &event);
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
    case 6:
        checkPinDeclaration(answer, index, declaration);
        break;
    case 13:
        checkProcessFunctionInfo(answer, moduleRecord);
        break;
    default:
        check(answer == 0, "processing opcodes other than 1, 6 and 13 answer 0");
        break;
    }
}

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
    const std::int64_t liveBefore = test::allocationCounts().live();
    {
        ScriptedHost host(input);
        void* processing = host.create(InstanceType::processing);
        void* gui = host.create(InstanceType::gui);
        check(processing != nullptr && gui != nullptr, "makeModule makes an instance of either side");
        for (int call = 0; call < 64 && input.remaining_bytes() > 0; ++call) {
            if (input.ConsumeBool()) {
                dispatchProcessing(host, processing, input);
            } else {
                dispatchGui(host, gui, input);
            }
        }
        host.end(processing);
        host.end(gui);
    }
    check(test::allocationCounts().live() == liveBefore, "an input leaves no allocation behind");
    return 0;
}
