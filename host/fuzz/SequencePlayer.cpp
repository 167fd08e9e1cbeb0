#include "host/fuzz/SequencePlayer.h"

#include "abi/Exports.h"
#include "abi/ModuleProperties.h"
#include "abi/SEModuleRecord.h"
#include "host/isolation/ContractFaultText.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LibraryFault.h"

namespace zintrel::host {

namespace {

std::string faultText(const ContractJournal& journal) {
    const std::optional<FaultWords> words = describeFirstFault(journal);
    return words ? words->what + " (expected " + words->expected + ", got " + words->got + ")" : "";
}

} // namespace

SequencePlayer::SequencePlayer(KitHost& host, std::int32_t module, JournalWords& words, const LiveBlocks* blocks)
    : host(host), module(module), words(words), blocks(blocks) {
    ContractJournal journal(words);
    const ContractJournal::Recording recording(journal);
    if (!host.surveyDeclarations(module)) {
        throw LibraryFault("makeModule refused a processing-side instance of module " + std::to_string(module));
    }
    honestPinCount = processingSlotCount(host.declarations(module));
    for (const DeclaredPin& pin : host.declarations(module)) {
        if (pin.isGuiPin()) {
            gui.push_back(pin.index);
        }
    }
}

std::vector<StepPin> SequencePlayer::guiPins() const {
    std::vector<StepPin> pins;
    for (const DeclaredPin& pin : host.declarations(module)) {
        if (pin.isGuiPin()) {
            pins.push_back({pin.index, pin.properties.datatype == HostPin::floatDatatype});
        }
    }
    return pins;
}

void* SequencePlayer::instanceOf(const FuzzStep& step, Side side) const noexcept {
    if (step.instance < 0 || static_cast<std::size_t>(step.instance) >= records.size()) {
        return nullptr;
    }
    void* const record = records[static_cast<std::size_t>(step.instance)];
    return record != nullptr && (side == Side::unknown || host.sideOf(record) == side) ? record : nullptr;
}

std::optional<SequencePlayer::Wrong> SequencePlayer::ended(void* record) {
    const std::int32_t answer = host.end(record);
    if (answer != 1) {
        return Wrong{FindingKind::answer, "opcode 1 answered " + std::to_string(answer) + " (expected 1)"};
    }
    return std::nullopt;
}

std::optional<SequencePlayer::Wrong> SequencePlayer::playStep(const FuzzStep& step) {
    HostAnswers answers = host.answers();
    switch (step.kind) {
    case StepKind::makeProcessing:
    case StepKind::makeGui: {
        const auto type = step.kind == StepKind::makeGui ? InstanceType::gui : InstanceType::processing;
        if (records.size() <= static_cast<std::size_t>(step.instance)) {
            records.resize(static_cast<std::size_t>(step.instance) + 1, nullptr);
        }
        if (records[static_cast<std::size_t>(step.instance)] == nullptr) {
            records[static_cast<std::size_t>(step.instance)] = host.makeModule(module, static_cast<std::int32_t>(type));
        }
        return std::nullopt;
    }
    case StepKind::end:
        if (void* record = instanceOf(step, Side::unknown)) {
            records[static_cast<std::size_t>(step.instance)] = nullptr;
            return ended(record);
        }
        return std::nullopt;
    case StepKind::open:
        if (void* record = instanceOf(step, Side::processing)) {
            answers.pinCount = stepPinCount(step, honestPinCount);
            host.setAnswers(answers);
            const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::open));
            if (answer != 0) {
                return Wrong{FindingKind::answer, "open answered " + std::to_string(answer) + " (expected 0)"};
            }
        }
        return std::nullopt;
    case StepKind::sampleRate:
        if (void* record = instanceOf(step, Side::processing)) {
            host.dispatch(record, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr,
                          static_cast<float>(8000 + step.bits % 184001));
        }
        return std::nullopt;
    case StepKind::blockSize:
        if (void* record = instanceOf(step, Side::processing)) {
            host.dispatch(record, codeNumber(ProcessingOpcode::setBlockSize), 0,
                          static_cast<std::int32_t>(1 + step.bits % 4096));
        }
        return std::nullopt;
    case StepKind::declarationWalk:
        if (void* record = instanceOf(step, Side::processing)) {
            host.readDeclarations(record);
        }
        return std::nullopt;
    case StepKind::functionInfo:
        if (void* record = instanceOf(step, Side::processing)) {
            host.dispatch(record, codeNumber(ProcessingOpcode::processFunctionInfo));
        }
        return std::nullopt;
    case StepKind::moduleProperties: {
        ModuleProperties properties{};
        host.getModuleProperties(step.length, &properties);
        return std::nullopt;
    }
    case StepKind::pinChange: {
        void* record = instanceOf(step, Side::gui);
        if (record == nullptr || gui.empty()) {
            return std::nullopt;
        }
        const std::int32_t index = gui[static_cast<std::size_t>(step.pin) % gui.size()];
        HostPin* pin = host.pin(record, index);
        if (pin == nullptr) {
            return std::nullopt;
        }
        if (pin->holdsFloat()) {
            pin->setFloat(stepFloat(step));
        } else {
            pin->setInt(stepInteger(step));
            if (step.text != TextShape::none) {
                pin->setText(stepText(step));
            }
        }
        host.clearReportBackStopped();
        host.reportChange(record, index);
        if (host.reportBackStopped()) {
            return Wrong{FindingKind::nesting,
                         "the module wrote at every one of " + std::to_string(host.answers().reportBackLimit) +
                             " nested pin changes, each write reported back at once: it recurses without bound"};
        }
        return std::nullopt;
    }
    case StepKind::reportBack:
        answers.reportBack = step.on;
        host.setAnswers(answers);
        return std::nullopt;
    case StepKind::textAnswer:
        answers.textCount = step.answer;
        answers.fixedTextCount = step.length;
        host.setAnswers(answers);
        return std::nullopt;
    case StepKind::guiOpcode:
        if (void* record = instanceOf(step, Side::gui)) {
            const std::int32_t answer = host.dispatch(record, step.length);
            if (answer != 0) {
                return Wrong{FindingKind::answer, "GUI opcode " + std::to_string(step.length) + " answered " +
                                                      std::to_string(answer) + " (expected 0)"};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void SequencePlayer::endLeftovers() noexcept {
    for (void*& record : records) {
        if (record != nullptr) {
            void* const ending = record;
            record = nullptr;
            try {
                host.end(ending);
            } catch (...) {
                // The finding is told already: what ending after it does is not.
            }
        }
    }
}

SequencePlayer::Played SequencePlayer::play(const FuzzSequence& sequence, const std::function<void(int)>& beforeStep) {
    Played played;
    ContractJournal journal(words);
    const ContractJournal::Recording recording(journal);
    host.setAnswers(HostAnswers{.pinCount = honestPinCount});
    records.clear();
    const std::int64_t blocksBefore = blocks != nullptr ? blocks->live() : 0;
    const auto stepCount = static_cast<int>(sequence.steps.size());
    const auto judged = [&](int step, const std::string& action, const std::function<std::optional<Wrong>()>& work) {
        std::optional<Wrong> wrong;
        try {
            wrong = work();
        } catch (const LibraryFault& fault) {
            played.finding = FuzzFinding{FindingKind::exception, step, action, fault.what()};
            return false;
        }
        if (journal.faultCount() != 0) {
            played.finding = FuzzFinding{FindingKind::contract, step, action, faultText(journal)};
            return false;
        }
        if (wrong) {
            played.finding = FuzzFinding{wrong->kind, step, action, wrong->text};
            return false;
        }
        return true;
    };
    for (int at = 0; at < stepCount; ++at) {
        if (beforeStep) {
            beforeStep(at);
        }
        const FuzzStep& step = sequence.steps[static_cast<std::size_t>(at)];
        ++played.actions;
        if (!judged(at, stepKindName(step.kind), [&] { return playStep(step); })) {
            endLeftovers();
            return played;
        }
    }
    if (beforeStep) {
        beforeStep(stepCount);
    }
    for (void*& record : records) {
        if (record != nullptr) {
            void* const ending = record;
            record = nullptr;
            ++played.actions;
            if (!judged(stepCount, afterLastStep, [&] { return ended(ending); })) {
                endLeftovers();
                return played;
            }
        }
    }
    if (blocks != nullptr) {
        const std::int64_t kept = blocks->live() - blocksBefore;
        if (kept > 0) {
            played.finding = FuzzFinding{FindingKind::leak, stepCount, afterLastStep,
                                         std::to_string(kept) + (kept == 1 ? " block" : " blocks") +
                                             " still allocated after every instance had ended"};
        }
    }
    return played;
}

} // namespace zintrel::host
