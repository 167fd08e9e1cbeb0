#include "ScriptedHost.h"

#include "FuzzCheck.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "module/EntryPoints.h"
#include "support/CountingAllocator.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zintrel::fuzz {

namespace {

ScriptedHost* runningHost = nullptr;

constexpr std::int32_t guiPinChangedOpcode = static_cast<std::int32_t>(GuiOpcode::guiPinChanged);

// Characters that make list specifications interesting, the zero included,
// so that texts with a zero inside come up as often as texts without.
constexpr std::u16string_view textAlphabet = u"0123456789,,,,,=== -+\t\n\v\f\rabxyzR\0";

// Text lengths no allocator grants, next to ones it does.
constexpr std::int32_t hugeLengths[] = {std::numeric_limits<std::int32_t>::max(), 0x40000000, 0x10000000,
                                        0x02000001};

// Pin values that hit the mapping's edges.
constexpr float interestingPositions[] = {0.0f,   1.0f, -0.5f, 1.5f, 0.01f, 0.3333333432674407958984375f,
                                          0.6f,   -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(), 1e-30f, 0.999999f};

bool isGuiRecord(const void* record) noexcept {
    return static_cast<const SEGUIRecord*>(record)->magic == seGuiRecordMagic;
}

HostCallback dispatcherOf(void* record) noexcept {
    return isGuiRecord(record) ? static_cast<SEGUIRecord*>(record)->dispatcher
                               : static_cast<SEModuleRecord*>(record)->dispatcher;
}

} // namespace

ScriptedHost::ScriptedHost(FuzzedDataProvider& input) noexcept : input(input) { runningHost = this; }

ScriptedHost::~ScriptedHost() { runningHost = nullptr; }

void* ScriptedHost::create(InstanceType type) {
    return makeModule(0, static_cast<std::int32_t>(type), &ScriptedHost::requestFunction,
                      input.ConsumeIntegral<std::int32_t>());
}

std::int32_t ScriptedHost::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* pointer, float number) {
    return dispatcherOf(record)(record, opcode, index, value, pointer, number);
}

void ScriptedHost::end(void* record) { check(dispatch(record, 1, 0, 0, nullptr, 0.0f) == 1, "opcode 1 answers 1"); }

PinChangeReport ScriptedHost::changePin(void* guiRecord, std::int32_t pin) {
    PinChangeReport result;
    result.reportedBackAtOnce = reportBackAtOnce = input.ConsumeBool();
    report = &result;
    const std::int64_t failuresBefore = test::allocationCounts().failures;
    result.failuresBefore = failuresBefore;
    depth = 1;
    check(dispatch(guiRecord, guiPinChangedOpcode, pin, 0, nullptr, 0.0f) == 0, "GUI opcode 7 answers 0");
    depth = 0;
    report = nullptr;
    result.failuresHit = test::allocationCounts().failures - failuresBefore;
    return result;
}

std::int32_t ZINTREL_CALL ScriptedHost::requestFunction(void* record, std::int32_t opcode, std::int32_t index,
                                                        std::int32_t value, void* pointer, float number) {
    return runningHost->answer(record, opcode, index, value, pointer, number);
}

std::int32_t ScriptedHost::answer(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* pointer, float number) {
    check(record != nullptr, "every request carries the instance's record");
    if (isGuiRecord(record)) {
        return answerGui(record, opcode, index, value, pointer, number);
    }
    check(static_cast<SEModuleRecord*>(record)->magic == seModuleRecordMagic,
          "a request carries a record of either side");
    return answerProcessing(opcode);
}

std::int32_t ScriptedHost::answerProcessing(std::int32_t opcode) {
    if (opcode == static_cast<std::int32_t>(ProcessingRequest::pinCount)) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1:
            return input.ConsumeIntegralInRange(-2, 8);
        case 2:
            return hugeLengths[input.ConsumeIntegralInRange<std::size_t>(0, std::size(hugeLengths) - 1)];
        default:
            return input.ConsumeIntegral<std::int32_t>();
        }
    }
    return input.ConsumeIntegral<std::int32_t>();
}

HandlerRun* ScriptedHost::activeRun() noexcept { return report != nullptr && depth == 1 ? &report->outer : nullptr; }

std::int32_t ScriptedHost::answerGui(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                     void* pointer, float number) {
    switch (static_cast<GuiRequest>(opcode)) {
    case GuiRequest::getWideText:
        if (pointer == nullptr) {
            chooseText();
            return textLengthAnswer();
        }
        writeText(static_cast<char16_t*>(pointer), value);
        return input.ConsumeIntegral<std::int32_t>();
    case GuiRequest::getValue:
        check(pointer != nullptr, "request 14 carries a buffer");
        writeValue(index, pointer);
        return input.ConsumeIntegral<std::int32_t>();
    case GuiRequest::setValue:
        recordWrite(record, index, value, number);
        return input.ConsumeIntegral<std::int32_t>();
    default:
        // The module sends no other request; the default operations send none.
        check(false, "only requests 14, 15 and 17 reach the GUI host");
        return 0;
    }
}

void ScriptedHost::chooseText() {
    std::size_t length = 0;
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
        for (char16_t c : std::u16string_view(u"range ")) {
            pendingText[length++] = c;
        }
    }
    const std::size_t more = input.ConsumeIntegralInRange<std::size_t>(0, pendingText.size() - length);
    for (std::size_t i = 0; i < more && input.remaining_bytes() > 0; ++i) {
        const auto byte = input.ConsumeIntegral<std::uint8_t>();
        pendingText[length++] = byte < 240 ? textAlphabet[byte % textAlphabet.size()]
                                           : static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
    }
    pendingLength = length;
}

std::int32_t ScriptedHost::textLengthAnswer() {
    const auto honest = static_cast<std::int32_t>(pendingLength + 1);
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1:
    case 2:
        return honest;
    case 3:
        return 0;
    case 4:
        return input.ConsumeIntegralInRange(std::numeric_limits<std::int32_t>::min(), -1);
    case 5:
        return hugeLengths[input.ConsumeIntegralInRange<std::size_t>(0, std::size(hugeLengths) - 1)];
    default:
        return input.ConsumeIntegralInRange(0, honest + 8);
    }
}

// The host writes at most `room` characters, the last a zero, or (a host that
// forgets it) no zero at all. The buffer is the library's own, and it may read
// any of its `room` characters, but none past them: when the buffer is a heap
// block, whatever of the block lies past them is poisoned, and the sanitizer's
// own red zone follows, so a read beyond the buffer is caught at once.
void ScriptedHost::writeText(char16_t* buffer, std::int32_t room) {
    const bool withZero = input.ConsumeIntegralInRange(0, 3) != 0;
    const std::size_t capacity = room > 0 ? static_cast<std::size_t>(room) : 0;
    std::size_t written = 0;
    if (withZero && capacity > 0) {
        const std::size_t characters = std::min(pendingLength, capacity - 1);
        std::copy_n(pendingText.data(), characters, buffer);
        buffer[characters] = u'\0';
        written = characters + 1;
    } else if (!withZero) {
        written = std::min(pendingLength, capacity);
        std::copy_n(pendingText.data(), written, buffer);
    }
    poisonPastTheBuffer(buffer, capacity);
    const char16_t* zero = std::find(buffer, buffer + written, u'\0');
    if (HandlerRun* run = activeRun()) {
        run->textDelivered = true;
        run->textLength = static_cast<std::size_t>(zero - buffer);
        std::copy(buffer, const_cast<char16_t*>(zero), run->text.begin());
    }
}

void ScriptedHost::poisonPastTheBuffer(char16_t* buffer, std::size_t room) {
    if (!__sanitizer_get_ownership(buffer)) {
        return;
    }
    const std::size_t blockBytes = __sanitizer_get_allocated_size(buffer);
    const std::size_t bufferBytes = room * sizeof(char16_t);
    if (blockBytes > bufferBytes) {
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(buffer) + bufferBytes, blockBytes - bufferBytes);
    }
}

void ScriptedHost::writeValue(std::int32_t index, void* buffer) {
    std::uint32_t bits = 0;
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const float position =
            interestingPositions[input.ConsumeIntegralInRange<std::size_t>(0, std::size(interestingPositions) - 1)];
        std::memcpy(&bits, &position, sizeof bits);
        break;
    }
    case 1:
        bits = static_cast<std::uint32_t>(input.ConsumeIntegralInRange(-3, 40));
        break;
    default:
        bits = input.ConsumeIntegral<std::uint32_t>();
        break;
    }
    std::memcpy(buffer, &bits, sizeof bits);
    if (HandlerRun* run = activeRun()) {
        if (index == 1) {
            run->listValueRead = true;
            std::memcpy(&run->listValue, &bits, sizeof bits);
        } else if (index == 0) {
            run->positionRead = true;
            std::memcpy(&run->position, &bits, sizeof bits);
        }
    }
}

void ScriptedHost::recordWrite(void* record, std::int32_t index, std::int32_t value, float number) {
    if (report == nullptr) {
        return;
    }
    if (report->writeCount < report->writes.size()) {
        report->writes[report->writeCount] = {depth, index, value, number};
    }
    ++report->writeCount;
    if (depth == 1 && report->outer.failuresAtWrite < 0) {
        report->outer.failuresAtWrite = test::allocationCounts().failures;
    }
    if (reportBackAtOnce && depth < 3) {
        ++depth;
        check(dispatch(record, guiPinChangedOpcode, index, 0, nullptr, 0.0f) == 0, "nested opcode 7 answers 0");
        --depth;
    }
}

} // namespace zintrel::fuzz
