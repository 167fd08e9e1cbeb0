#include "host/fuzz/SequencePlayer.h"

#include "abi/Exports.h"
#include "abi/ModuleProperties.h"
#include "abi/ModuleEvent.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/isolation/ContractFaultText.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/HexText.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/PostedEvents.h"
#include "host/kit/RequestHook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace zintrel::host {

namespace {

std::string faultText(const ContractJournal& journal) {
    const std::optional<FaultWords> words = describeFirstFault(journal);
    return words ? words->what + " (expected " + words->expected + ", got " + words->got + ")" : "";
}

std::string blocksWords(std::int64_t count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

} // namespace

// A second thread's creations: instances made and ended with a host of the
// thread's own, judged there as the main thread's are, told after the join.
struct SequencePlayer::Creations {
    int step = 0;
    std::optional<std::string> wrong; // what went wrong, in words
    std::optional<FindingKind> kind;
    std::thread thread;
};

SequencePlayer::SequencePlayer(KitHost& host, std::int32_t module, JournalWords& words, const LiveBlocks* blocks,
                               WithOwnHost ownHost)
    : host(host), module(module), words(words), blocks(blocks), ownHost(std::move(ownHost)),
      posted(std::make_unique<PostedEvents>()) {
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

SequencePlayer::~SequencePlayer() {
    if (creations && creations->thread.joinable()) {
        creations->thread.join();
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

std::optional<SequencePlayer::Wrong> SequencePlayer::recordsKept() const {
    for (std::size_t letter = 0; letter < records.size(); ++letter) {
        const void* const record = records[letter];
        if (record == nullptr) {
            continue;
        }
        const std::vector<std::uint8_t>& was = made[letter].record;
        const bool processing = was.size() == sizeof(SEModuleRecord);
        for (std::size_t offset = 0; offset + 4 <= was.size(); offset += 4) {
            if (processing && offset == offsetof(SEModuleRecord, processCode)) {
                continue; // the module's to rewrite, announced with request 22
            }
            std::uint32_t before = 0;
            std::uint32_t now = 0;
            std::memcpy(&before, was.data() + offset, 4);
            std::memcpy(&now, static_cast<const std::uint8_t*>(record) + offset, 4);
            if (before != now) {
                const bool hostData =
                    offset == (processing ? offsetof(SEModuleRecord, hostData) : offsetof(SEGUIRecord, hostData));
                return Wrong{FindingKind::record,
                             std::string(processing ? "the processing-side" : "the GUI") + " record of " +
                                 instanceName(static_cast<int>(letter)) + ": " +
                                 (hostData ? "hostData" : "the word at offset " + std::to_string(offset)) +
                                 " (expected " + hex32(before) + ", got " + hex32(now) + ")"};
            }
        }
    }
    return std::nullopt;
}

std::optional<SequencePlayer::Wrong> SequencePlayer::guiTableOpcode(const FuzzStep& step) {
    void* record = instanceOf(step, Side::gui);
    if (record == nullptr) {
        return std::nullopt;
    }
    // The host's pointer, for the opcodes that take one: memory of its own.
    std::array<std::uint8_t, 64> hostMemory{};
    const std::int32_t answer = host.dispatch(record, step.length, stepOpcodeIndex(step), stepOpcodeValue(step),
                                              hostMemory.data(), static_cast<float>(stepOpcodeValue(step)) / 8.0f);
    const bool boolAnswer = step.length == codeNumber(GuiOpcode::guiOpcode10);
    if (answer != 0 && !(boolAnswer && answer == 1)) {
        return Wrong{FindingKind::answer, "GUI opcode " + std::to_string(step.length) + " answered " +
                                              std::to_string(answer) +
                                              (boolAnswer ? " (expected 1 or 0)" : " (expected 0)")};
    }
    return std::nullopt;
}

std::optional<SequencePlayer::Wrong> SequencePlayer::statusEvent(const FuzzStep& step) {
    void* record = instanceOf(step, Side::processing);
    if (record == nullptr) {
        return std::nullopt;
    }
    // The pins the instance has: those its last open set up, which are no
    // more than it declared.
    const std::optional<std::int32_t>& opened = made[static_cast<std::size_t>(step.instance)].opened;
    const std::int32_t pins = opened ? std::min(*opened, honestPinCount) : 0;
    if (pins <= 0) {
        return std::nullopt;
    }
    ModuleEvent event{};
    event.type = static_cast<std::int32_t>(ModuleEventType::pinStatusEvent);
    event.intData = step.length;
    event.target = step.pin % pins;
    host.deliverEvent(record, event);
    return std::nullopt;
}

std::optional<SequencePlayer::Wrong> SequencePlayer::deliverPosted(const FuzzStep& step) {
    void* record = instanceOf(step, Side::processing);
    if (record == nullptr) {
        return std::nullopt;
    }
    for (ModuleEvent event : posted->takeFor(record)) {
        if (instanceOf(step, Side::processing) == nullptr) {
            break;
        }
        host.deliverEvent(record, event);
    }
    return std::nullopt;
}

void SequencePlayer::startCreations(const FuzzStep& step) {
    if (!ownHost || creations) {
        return;
    }
    creations = std::make_unique<Creations>();
    creations->step = -1;
    Creations& running = *creations;
    const std::vector<DeclaredPin> declarations = host.declarations(module);
    const int count = std::clamp(step.length, 1, 8);
    const auto type = static_cast<std::int32_t>(step.on ? InstanceType::gui : InstanceType::processing);
    running.thread = std::thread([this, &running, declarations, count, type] {
        ContractJournal journal;
        const ContractJournal::Recording recording(journal);
        try {
            ownHost([&](KitHost& own) {
                own.declarePins(module, declarations);
                for (int made = 0; made < count && !running.wrong; ++made) {
                    void* const record = own.makeModule(module, type);
                    if (record != nullptr) {
                        const std::int32_t answer = own.end(record);
                        if (answer != 1) {
                            running.kind = FindingKind::answer;
                            running.wrong =
                                "on the second thread, opcode 1 answered " + std::to_string(answer) + " (expected 1)";
                        }
                    }
                    if (journal.faultCount() != 0) {
                        running.kind = FindingKind::contract;
                        running.wrong = "on the second thread: " + faultText(journal);
                    }
                }
            });
        } catch (const LibraryFault& fault) {
            running.kind = FindingKind::exception;
            running.wrong = std::string("on the second thread: ") + fault.what();
        } catch (const std::exception& error) {
            running.kind = FindingKind::exception;
            running.wrong = std::string("on the second thread, the host could not go on: ") + error.what();
        }
    });
}

std::optional<SequencePlayer::Wrong> SequencePlayer::joinCreations() {
    if (!creations) {
        return std::nullopt;
    }
    creations->thread.join();
    std::optional<Wrong> wrong;
    if (creations->wrong) {
        wrong = Wrong{*creations->kind, *creations->wrong};
    }
    creations.reset();
    return wrong;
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
        made.resize(records.size());
        if (records[static_cast<std::size_t>(step.instance)] == nullptr) {
            void* const record = host.makeModule(module, static_cast<std::int32_t>(type));
            records[static_cast<std::size_t>(step.instance)] = record;
            Made& kept = made[static_cast<std::size_t>(step.instance)];
            kept = Made{};
            if (record != nullptr) {
                const std::size_t size = type == InstanceType::gui ? sizeof(SEGUIRecord) : sizeof(SEModuleRecord);
                kept.record.resize(size);
                std::memcpy(kept.record.data(), record, size);
            }
        }
        return std::nullopt;
    }
    case StepKind::end:
        if (void* record = instanceOf(step, Side::unknown)) {
            if (std::optional<Wrong> changed = recordsKept()) {
                return changed;
            }
            records[static_cast<std::size_t>(step.instance)] = nullptr;
            posted->dropFor(record);
            return ended(record);
        }
        return std::nullopt;
    case StepKind::open:
        if (void* record = instanceOf(step, Side::processing)) {
            answers.pinCount = stepPinCount(step, honestPinCount);
            made[static_cast<std::size_t>(step.instance)].opened = *answers.pinCount;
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
    case StepKind::guiTableOpcode: return guiTableOpcode(step);
    case StepKind::statusEvent: return statusEvent(step);
    case StepKind::postedCalls: return deliverPosted(step);
    case StepKind::allocationFailure:
        if (blocks != nullptr) {
            blocks->failAllocation(std::max<std::int64_t>(1, step.length), step.on);
        }
        return std::nullopt;
    case StepKind::threadCreations: startCreations(step); return std::nullopt;
    }
    return std::nullopt;
}

void SequencePlayer::endLeftovers() noexcept {
    if (creations) {
        creations->thread.join();
        creations.reset();
    }
    if (blocks != nullptr) {
        blocks->disarm();
    }
    posted->clear();
    host.setRequestHook(nullptr);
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
    host.setRequestHook(posted.get());
    posted->clear();
    records.clear();
    made.clear();
    // The blocks the library held when nothing of this sequence was alive:
    // each time the last instance alive ends, it holds no more.
    std::int64_t blocksWhenNoneAlive = blocks != nullptr ? blocks->live() : 0;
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
    const auto anyAlive = [&] {
        return std::any_of(records.begin(), records.end(), [](const void* record) { return record != nullptr; });
    };
    // The blocks still held once the last instance alive has ended, with
    // the second thread's creations done.
    const auto leakedWhenNoneAlive = [&](int step, const std::string& action, const std::string& when) {
        if (blocks == nullptr || creations || anyAlive()) {
            return false;
        }
        const std::int64_t kept = blocks->live() - blocksWhenNoneAlive;
        if (kept > 0) {
            played.finding =
                FuzzFinding{FindingKind::leak, step, action, blocksWords(kept) + " still allocated " + when};
            return true;
        }
        blocksWhenNoneAlive = blocks->live();
        return false;
    };
    int creationsStep = -1;
    for (int at = 0; at < stepCount; ++at) {
        if (beforeStep) {
            beforeStep(at);
        }
        const FuzzStep& step = sequence.steps[static_cast<std::size_t>(at)];
        ++played.actions;
        const bool wereAlive = anyAlive();
        const bool startedCreations = step.kind == StepKind::threadCreations && !creations;
        if (!judged(at, stepKindName(step.kind), [&] {
                std::optional<Wrong> wrong = playStep(step);
                return wrong ? wrong : recordsKept();
            })) {
            endLeftovers();
            return played;
        }
        if (startedCreations && creations) {
            creationsStep = at;
        } else if (creations &&
                   !judged(creationsStep, stepKindName(StepKind::threadCreations), [&] { return joinCreations(); })) {
            // The second thread's creations ran while this step played.
            endLeftovers();
            return played;
        }
        if (step.kind == StepKind::end && wereAlive &&
            leakedWhenNoneAlive(at, stepKindName(step.kind),
                                "once " + instanceName(step.instance) + ", the last instance alive, had ended")) {
            endLeftovers();
            return played;
        }
    }
    if (beforeStep) {
        beforeStep(stepCount);
    }
    if (creations && !judged(creationsStep, stepKindName(StepKind::threadCreations), [&] { return joinCreations(); })) {
        endLeftovers();
        return played;
    }
    // An allocation failure lasts to the last step: the host's ending of
    // what is still alive runs with memory to spare.
    if (blocks != nullptr) {
        blocks->disarm();
    }
    for (void*& record : records) {
        if (record != nullptr) {
            void* const ending = record;
            ++played.actions;
            if (!judged(stepCount, afterLastStep, [&]() -> std::optional<Wrong> {
                    if (std::optional<Wrong> changed = recordsKept()) {
                        return changed;
                    }
                    record = nullptr;
                    return ended(ending);
                })) {
                endLeftovers();
                return played;
            }
        }
    }
    host.setRequestHook(nullptr);
    posted->clear();
    leakedWhenNoneAlive(stepCount, afterLastStep, "after every instance had ended");
    return played;
}

} // namespace zintrel::host
