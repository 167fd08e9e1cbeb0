#include "ScriptedHost.h"

#include "FuzzCheck.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "module/EntryPoints.h"
#include "support/CountingAllocator.h"

#include <algorithm>
#include <string>
#include <cstring>
#include <limits>

namespace zintrel::fuzz {

namespace {

constexpr auto getValueRequest = codeNumber(GuiRequest::getValue);
constexpr auto setValueRequest = codeNumber(GuiRequest::setValue);
constexpr auto getWideTextRequest = codeNumber(GuiRequest::getWideText);
constexpr auto pinCountRequest = codeNumber(ProcessingRequest::pinCount);
// Nested host calls up to which a write is reported back at once.
constexpr int deepestReportBack = 3;

// Characters that make list specifications interesting, the zero included,
// so that texts with a zero inside come up as often as texts without.
constexpr std::u16string_view textAlphabet = u"0123456789,,,,,=== -+\t\n\v\f\rabxyzR\0";

// Text lengths no allocator grants, next to ones it does.
constexpr std::int32_t hugeLengths[] = {std::numeric_limits<std::int32_t>::max(), 0x40000000, 0x10000000, 0x02000001};

// Pin values that hit the mapping's edges.
constexpr float interestingPositions[] = {0.0f,
                                          1.0f,
                                          -0.5f,
                                          1.5f,
                                          0.01f,
                                          0.3333333432674407958984375f,
                                          0.6f,
                                          -0.0f,
                                          std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          1e-30f,
                                          0.999999f};

// The comma counter adds up its 16 lanes after at most 65535 blocks of 16
// characters; the long text goes past that.
constexpr std::size_t laneLimit = 16 * 65535;

std::u16string makeLongListText() {
    constexpr std::u16string_view piece = u"a,bb=3, c ,,d=-7,";
    std::u16string text;
    text.reserve(laneLimit + 4096 + piece.size());
    while (text.size() < laneLimit + 4096) {
        text += piece;
    }
    return text;
}

const std::u16string longText = makeLongListText();

} // namespace

std::u16string_view longListText() noexcept { return longText; }

ScriptedHost::ScriptedHost(FuzzedDataProvider& input, bool longTextShown)
    : input(input), kit(&getModuleProperties, &makeModule, host::HostAnswers{.poisonPastBuffer = true}),
      longTextShown(longTextShown) {
    // The GUI pins as the module declares them.
    check(kit.surveyDeclarations(), "makeModule makes a processing-side instance");
    kit.reserveInstances(2);
    kit.setRequestHook(this);
}

void* ScriptedHost::create(InstanceType type) {
    return kit.makeModule(0, static_cast<std::int32_t>(type), input.ConsumeIntegral<std::int32_t>());
}

std::int32_t ScriptedHost::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* pointer, float number) {
    return kit.dispatch(record, opcode, index, value, pointer, number);
}

void ScriptedHost::end(void* record) { check(kit.end(record) == 1, "opcode 1 answers 1"); }

PinChangeReport ScriptedHost::changePin(void* guiRecord, std::int32_t pin) {
    PinChangeReport* const enclosing = report;
    const bool enclosingReportsBack = reportBackAtOnce;
    PinChangeReport result;
    result.record = guiRecord;
    result.depth = kit.depth() + 1;
    result.reportedBackAtOnce = reportBackAtOnce = input.ConsumeBool();
    report = &result;
    const std::int64_t rawBefore = test::allocationCounts().failures;
    const std::int64_t nestedBefore = nestedFailures;
    result.failuresBefore = ownFailures();
    check(kit.reportChange(guiRecord, pin) == 0, "GUI opcode 7 answers 0");
    report = enclosing;
    reportBackAtOnce = enclosingReportsBack;
    result.failuresHit = ownFailures() - result.failuresBefore;
    if (enclosing != nullptr) {
        // Every failure met during this change, its own nested ones included,
        // belongs to a change other than the enclosing one.
        nestedFailures = nestedBefore + (test::allocationCounts().failures - rawBefore);
    }
    return result;
}

std::int64_t ScriptedHost::ownFailures() const noexcept { return test::allocationCounts().failures - nestedFailures; }

void ScriptedHost::deliverEvent(void* processingRecord, ModuleEvent& event) {
    kit.deliverEvent(processingRecord, event);
}

// Before the kit answers: the input chooses what it will answer, and the fuzz
// target may call into the instances again.
void ScriptedHost::beforeAnswer(host::KitHost& host, const host::HostRequest& request) {
    check(request.side != host::Side::unknown, "every request carries the record of a live instance");
    if (request.side == host::Side::processing) {
        if (request.request == pinCountRequest) {
            const std::int32_t count = pinCountAnswer();
            if (reentry != nullptr) {
                reentry->during(*this, request);
            }
            // Set after any nested open, whose own request 14 set its count.
            host::HostAnswers answers = host.answers();
            answers.pinCount = count;
            host.setAnswers(answers);
        } else if (reentry != nullptr) {
            reentry->during(*this, request);
        }
        return;
    }
    // Chosen before the fuzz target may report into an instance, and set on
    // the kit after it: what a nested change chose is for its own requests.
    host::HostPin* pin = host.pin(request.record, request.index);
    std::int32_t textCount = 0;
    bool textZero = true;
    switch (static_cast<GuiRequest>(request.request)) {
    case GuiRequest::getWideText:
        if (request.pointer == nullptr) {
            chooseText(pin);
            textCount = textLengthAnswer();
        } else {
            // The host writes at most the room, the last unit a zero, or (a
            // host that forgets it) no zero at all.
            textZero = input.ConsumeIntegralInRange(0, 3) != 0;
        }
        break;
    case GuiRequest::getValue:
        check(request.pointer != nullptr, "request 14 carries a buffer");
        chooseValue(pin);
        break;
    case GuiRequest::setValue: break;
    default:
        // The module sends no other request; the default operations send none.
        check(false, "only requests 14, 15 and 17 reach the GUI host");
        return;
    }
    if (reentry != nullptr) {
        reentry->during(*this, request);
    }
    if (request.request == getWideTextRequest) {
        host::HostAnswers answers = host.answers();
        if (request.pointer == nullptr) {
            answers.textCount = host::TextCountAnswer::fixed;
            answers.fixedTextCount = textCount;
        } else {
            answers.textZero = textZero;
        }
        host.setAnswers(answers);
    }
}

// After the kit answered: what the handler was given is noted, and the answer
// the library receives is the input's, but for the counts.
std::int32_t ScriptedHost::afterAnswer(host::KitHost&, const host::HostRequest& request, std::int32_t answer) {
    if (request.side == host::Side::processing) {
        return request.request == pinCountRequest ? answer : input.ConsumeIntegral<std::int32_t>();
    }
    switch (request.request) {
    case getWideTextRequest:
        if (request.pointer == nullptr) {
            return answer;
        }
        noteText(request);
        break;
    case getValueRequest: noteValue(request); break;
    case setValueRequest: recordWrite(request); break;
    default: break;
    }
    return input.ConsumeIntegral<std::int32_t>();
}

std::int32_t ScriptedHost::pinCountAnswer() {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1: return input.ConsumeIntegralInRange(-2, 8);
    case 2: return hugeLengths[input.ConsumeIntegralInRange<std::size_t>(0, std::size(hugeLengths) - 1)];
    default: return input.ConsumeIntegral<std::int32_t>();
    }
}

HandlerRun* ScriptedHost::activeRun(const host::HostRequest& request) noexcept {
    return report != nullptr && request.depth == report->depth && request.record == report->record ? &report->outer
                                                                                                   : nullptr;
}

void ScriptedHost::chooseText(host::HostPin* pin) {
    // Where the long text is shown at all, one text in 256 is the long one.
    // The byte is read either way, so that the input's other choices stay.
    pendingLong = input.ConsumeIntegral<std::uint8_t>() == 0xA5 && longTextShown;
    if (pendingLong) {
        pendingLength = longText.size();
        if (pin != nullptr) {
            pin->showText(longText);
        }
        return;
    }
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
    if (pin != nullptr) {
        pin->showText(std::u16string_view(pendingText.data(), pendingLength));
    }
}

std::int32_t ScriptedHost::textLengthAnswer() {
    const auto honest = static_cast<std::int32_t>(pendingLength + 1);
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1:
    case 2: return honest;
    case 3: return 0;
    case 4: return input.ConsumeIntegralInRange(std::numeric_limits<std::int32_t>::min(), -1);
    case 5: return hugeLengths[input.ConsumeIntegralInRange<std::size_t>(0, std::size(hugeLengths) - 1)];
    default: return input.ConsumeIntegralInRange(0, honest + 8);
    }
}

void ScriptedHost::chooseValue(host::HostPin* pin) {
    std::uint32_t bits = 0;
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const float position =
            interestingPositions[input.ConsumeIntegralInRange<std::size_t>(0, std::size(interestingPositions) - 1)];
        std::memcpy(&bits, &position, sizeof bits);
        break;
    }
    case 1: bits = static_cast<std::uint32_t>(input.ConsumeIntegralInRange(-3, 40)); break;
    default: bits = input.ConsumeIntegral<std::uint32_t>(); break;
    }
    if (pin != nullptr) {
        pin->setBits(static_cast<std::int32_t>(bits));
    }
}

// What the host delivered: the units it wrote, up to the first zero.
void ScriptedHost::noteText(const host::HostRequest& request) {
    HandlerRun* run = activeRun(request);
    if (run == nullptr) {
        return;
    }
    const auto* buffer = static_cast<const char16_t*>(request.pointer);
    const char16_t* written = buffer + kit.lastTextUnitsWritten();
    const char16_t* zero = std::find(buffer, written, u'\0');
    run->textDelivered = true;
    run->textLength = static_cast<std::size_t>(zero - buffer);
    run->textEnded = zero != written || kit.lastTextUnitsWritten() >= request.value;
    // A text longer than the run keeps can only be the long one, which the
    // pin showed; it is told apart by its start.
    run->longText = run->textLength > run->text.size();
    if (run->longText) {
        check(std::equal(buffer, zero, longText.begin()), "the host delivered the long text it showed");
        return;
    }
    std::copy(buffer, zero, run->text.begin());
}

void ScriptedHost::noteValue(const host::HostRequest& request) {
    HandlerRun* run = activeRun(request);
    if (run == nullptr) {
        return;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, request.pointer, sizeof bits);
    if (request.index == 1) {
        run->listValueRead = true;
        std::memcpy(&run->listValue, &bits, sizeof bits);
    } else if (request.index == 0) {
        run->positionRead = true;
        std::memcpy(&run->position, &bits, sizeof bits);
    }
}

void ScriptedHost::recordWrite(const host::HostRequest& request) {
    if (report == nullptr) {
        return;
    }
    if (report->writeCount < report->writes.size()) {
        report->writes[report->writeCount] = {request.depth, request.index, request.value, request.number};
    }
    ++report->writeCount;
    if (request.depth == report->depth && report->outer.failuresAtWrite < 0) {
        report->outer.failuresAtWrite = ownFailures();
    }
    if (reportBackAtOnce && request.depth < report->depth + deepestReportBack - 1) {
        check(kit.reportChange(request.record, request.index) == 0, "nested opcode 7 answers 0");
    }
}

} // namespace zintrel::fuzz
