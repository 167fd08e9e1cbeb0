/*
 * Plays the host's part in both directions. Outward, a call is described by a CallInFlight record
 * and made through `calls.run` as a stack-checked call; `end`, `reportChange` and the declaration
 * readers build on `dispatch` and `makeModule`. Inward, the library enters through the static
 * `requestEntry`, which finds the host and passes the request to `receive` (log, report back,
 * journal) and on to `respond` (hooks, answerer, breaches). Both directions share `instances`: a
 * record becomes live when `makeModule` returns and stops being so in `end`, and `dispatch` and
 * `deliverEvent` refuse a record that is not live with a LibraryFault.
 */
#include "host/kit/KitHost.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/HexText.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/StackCheckedCall.h"

#include <optional>
#include <string>

namespace zintrel::host {

namespace {

// A type that is neither processing nor GUI gives `unknown`; `makeModule` still passes the raw
// number on, so a library can be asked for a type that does not exist.
Side sideOfType(std::int32_t instanceType) noexcept {
    if (instanceType == static_cast<std::int32_t>(InstanceType::processing)) {
        return Side::processing;
    }
    return instanceType == static_cast<std::int32_t>(InstanceType::gui) ? Side::gui : Side::unknown;
}

// The side decides which record layout the memory is read as. Callers must rule out `unknown`
// first, because it would be read as a processing record.
HostCallback dispatcherOf(const void* record, Side side) noexcept {
    if (side == Side::gui) {
        return static_cast<const SEGUIRecord*>(record)->dispatcher;
    }
    return static_cast<const SEModuleRecord*>(record)->dispatcher;
}

} // namespace

// Takes just the two function pointers from the library, which therefore has to stay loaded while
// this host calls into it.
KitHost::KitHost(const LoadedLibrary& library, const HostAnswers& answers) noexcept
    : KitHost(library.getModuleProperties(), library.makeModule(), answers) {}

KitHost::KitHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule,
                 const HostAnswers& answers) noexcept
    : getProperties(getModuleProperties), make(makeModule) {
    answerer.setAnswers(answers);
}

// --- Declarations ----------------------------------------------------------

KitHost::DeclarationWalk KitHost::readDeclarations(void* processingRecord, std::int32_t limit) {
    // Asks for index 0, 1, 2 and so on until the library answers 0 or `limit` is reached. With
    // three pins and a limit of 10, index 3 is answered 0 and `ended` is set; with a limit of 3
    // that question is never put, so the walk does not count as ended.
    DeclarationWalk walk;
    for (std::int32_t index = 0; index < limit; ++index) {
        // A fresh record for each index, so that a field the library leaves unwritten reads as
        // zero and not as the previous pin's.
        PinProperties declaration{};
        if (dispatch(processingRecord, codeNumber(ProcessingOpcode::getPinProperties), index, 0, &declaration) == 0) {
            walk.ended = true;
            break;
        }
        walk.pins.push_back(DeclaredPin::read(index, declaration));
    }
    // Looked up after the walk, since the calls above can change the instances. What was read is
    // declared even if `limit` cut the walk short.
    if (const HostInstance* owner = instance(processingRecord)) {
        declarePins(owner->moduleIndex, walk.pins);
    }
    return walk;
}

// Makes a processing-side instance just to read the module's declarations from it, then ends it.
// False means that no instance was made; a walk that stopped at `limit` still gives true.
bool KitHost::surveyDeclarations(std::int32_t moduleIndex, std::int32_t limit) {
    void* processing = makeModule(moduleIndex, static_cast<std::int32_t>(InstanceType::processing));
    if (processing == nullptr) {
        return false;
    }
    try {
        readDeclarations(processing, limit);
    } catch (...) {
        // The temporary instance is ended on the failing path too, or it would stay live after the
        // exception leaves.
        end(processing);
        throw;
    }
    end(processing);
    return true;
}

// --- Host calls ------------------------------------------------------------

std::int32_t KitHost::getModuleProperties(std::int32_t moduleIndex, ModuleProperties* properties) {
    // Thrown before `calls.run`, so no call is opened for a function that is not there.
    if (getProperties == nullptr) {
        throw LibraryFault("the host was given no getModuleProperties");
    }
    const CallInFlight site{.call = HostCallKind::getModuleProperties, .moduleIndex = moduleIndex};
    return calls.run(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .depth = calls.depth(),
                            .moduleIndex = moduleIndex,
                            .pointer = properties};
        },
        [&](CallConduct& conduct) { return stackCheckedCall(getProperties, moduleIndex, properties, conduct); }, 0);
}

void* KitHost::makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData) {
    const Side side = sideOfType(instanceType);
    const CallInFlight site{
        .call = HostCallKind::makeModule, .side = side, .moduleIndex = moduleIndex, .instanceType = instanceType};
    void* const made = calls.run(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .side = side,
                            .depth = calls.depth(),
                            .moduleIndex = moduleIndex,
                            .instanceType = instanceType,
                            .hostData = hostData};
        },
        [&](CallConduct& conduct) {
            // The callback carries no host with it: one static function serves every KitHost, and
            // `requestEntry` works out the host from the record.
            return stackCheckedCall(make, moduleIndex, instanceType, &KitHost::requestEntry, hostData, conduct);
        },
        static_cast<void*>(nullptr));
    if (made != nullptr) {
        // Added only after the call has returned, so a request the new instance sends while being
        // made has no live sender and is noted as `requestDuringCreation`. For an unknown side the
        // record is held with place 0, and `dispatch` refuses it.
        instances.add(made, side, moduleIndex, hostData);
    }
    return made;
}

std::int32_t KitHost::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                               float number) {
    const HostInstance* const called = instance(record);
    const Side side = called != nullptr ? called->side : Side::unknown;
    // Copies what it needs from `called`, because requests answered during the call can make or
    // end instances and leave that pointer dangling.
    const CallInFlight site{.call = HostCallKind::dispatcher,
                            .side = side,
                            .moduleIndex = called != nullptr ? called->moduleIndex : 0,
                            .opcode = opcode,
                            .index = index,
                            .instance = called != nullptr ? called->place : 0};
    // A callable rather than a finished entry, so that nothing is built when nobody looks; the
    // depth is read at the moment the entry is built.
    const auto describe = [&] {
        return LogEntry{.kind = LogKind::hostCall,
                        .call = site.call,
                        .side = side,
                        .depth = calls.depth(),
                        .record = record,
                        .opcode = opcode,
                        .index = index,
                        .value = value,
                        .pointer = pointer,
                        .number = number};
    };
    // The side is tested before the record is read: memory behind a record that is not live may
    // already be gone.
    const HostCallback dispatcher = side == Side::unknown ? nullptr : dispatcherOf(record, side);
    if (dispatcher == nullptr) {
        // A refused call never reaches `calls.run`, so its entry is added here, before the
        // exception.
        if (hostLog.wanted()) {
            hostLog.add(describe());
        }
        throw LibraryFault(side == Side::unknown
                               ? "the host has no live instance with record " + hexAddress(record)
                               : std::string("the ") + sideName(side) + " record names no dispatcher");
    }
    return calls.run(
        site, describe,
        [&](CallConduct& conduct) {
            return stackCheckedCall(dispatcher, record, opcode, index, value, pointer, number, conduct);
        },
        0);
}

std::int32_t KitHost::reportChange(void* guiRecord, std::int32_t pin) {
    return dispatch(guiRecord, codeNumber(GuiOpcode::guiPinChanged), pin);
}

void KitHost::deliverEvent(void* processingRecord, ModuleEvent& event) {
    const HostInstance* const called = instance(processingRecord);
    // A GUI record has another layout, so reading `eventDispatcher` from it would give a
    // meaningless pointer.
    if (called == nullptr || called->side != Side::processing) {
        throw LibraryFault("the host has no live processing-side instance with record " + hexAddress(processingRecord));
    }
    const auto* record = static_cast<const SEModuleRecord*>(processingRecord);
    const EventEntry entry = record->eventDispatcher;
    if (entry == nullptr) {
        throw LibraryFault("the processing record names no event entry");
    }
    // The event's type travels in `index`, so whoever reads the call in flight can tell which
    // event was being delivered.
    const CallInFlight site{.call = HostCallKind::eventEntry,
                            .side = Side::processing,
                            .moduleIndex = called->moduleIndex,
                            .index = event.type,
                            .instance = called->place};
    calls.run(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .side = Side::processing,
                            .depth = calls.depth(),
                            .record = processingRecord,
                            .pointer = &event};
        },
        [&](CallConduct& conduct) {
            // The event entry takes the record's `instance` pointer, not the record itself as the
            // dispatcher does. It yields no result, hence the 0 that follows.
            stackCheckedCall(entry, record->instance, &event, conduct);
            return 0;
        },
        0);
}

std::int32_t KitHost::end(void* record) {
    // Read while the instance is still live. An unknown record falls to the processing opcode,
    // which is never sent, as `dispatch` throws first.
    const Side side = sideOf(record);
    const std::int32_t opcode = side == Side::gui ? codeNumber(GuiOpcode::close) : codeNumber(ProcessingOpcode::close);
    // The record is gone once the library answers, whatever else happens.
    struct Forget {
        // A destructor does the forgetting so that it happens on a return and on an exception
        // alike, and only after `dispatch`, which needs the live instance to find the dispatcher.
        HostInstances& instances;
        void* record;
        ~Forget() { instances.forget(record); }
    } forgetting{instances, record};
    return dispatch(record, opcode);
}

// --- Instances ---------------------------------------------------------------

Side KitHost::sideOf(const void* record) const noexcept {
    const HostInstance* live = instance(record);
    return live != nullptr ? live->side : Side::unknown;
}

// Null for a record that is not live and for an index the instance has no pin for. The pointer
// holds until the instance ends or its module's pins are declared again.
HostPin* KitHost::pin(const void* guiRecord, std::int32_t index) noexcept {
    HostInstance* live = instances.find(guiRecord);
    return live != nullptr ? live->pin(index) : nullptr;
}

std::span<HostPin> KitHost::pins(const void* guiRecord) noexcept {
    HostInstance* live = instances.find(guiRecord);
    return live != nullptr ? std::span<HostPin>(live->pins) : std::span<HostPin>();
}

// --- Requests ----------------------------------------------------------------

std::int32_t ZINTREL_CALL KitHost::requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                std::int32_t value, void* pointer, float number) noexcept {
    const RecordRegistry::Found found = RecordRegistry::find(record);
    // A record the registry knows goes to its own host, even if another host's call is open. Any
    // other goes to the host whose call is running, which is how requests sent during creation
    // find someone to answer.
    KitHost* host = found.host != nullptr ? found.host : RecordRegistry::callingHost();
    if (host == nullptr) {
        return 0; // outside every host call, from a record nobody handed out: nobody to answer
    }
    HostRequest received{.record = record,
                         .request = request,
                         .index = index,
                         .value = value,
                         .pointer = pointer,
                         .number = number,
                         .depth = host->calls.depth()};
    std::int32_t answer = 0;
    // The library's frames lie between this function and the host's own call, and no exception may
    // unwind through them; a failure becomes the answer 0.
    auto body = [&]() noexcept {
        try {
            answer = host->receive(received, found.instance, found.host == host);
        } catch (...) {
            // The host's own failure (out of memory while logging) must not
            // reach the library either.
            answer = 0;
        }
    };
    runWatched(host->calls.watch(), &CallWatch::inHost, body);
    return answer;
}

// While makeModule runs, a record the host ended may be the very memory the
// allocator hands out again for the instance being made: the request is told
// as one sent during creation, which is what the library did either way.
BreachKind KitHost::classifyStranger(bool ownedRecord) const noexcept {
    if (calls.innermost() == HostCallKind::makeModule) {
        return BreachKind::requestDuringCreation;
    }
    // The registry knew the record but no live instance stands behind it, so it has ended;
    // otherwise the record was never this host's.
    return ownedRecord ? BreachKind::endedRecord : BreachKind::unknownRecord;
}

std::int32_t KitHost::receive(HostRequest& request, HostInstance* sender, bool ownedRecord) {
    ++requestsReceived;
    // Read before `respond`, so that a higher count afterwards shows that a pin was written
    // meanwhile.
    const std::int64_t writesBefore = answerer.writeCount();
    std::int32_t answered = 0;
    if (hostLog.wanted()) {
        LogEntry entry{.kind = LogKind::request,
                       .depth = request.depth,
                       .record = request.record,
                       .request = request.request,
                       .index = request.index,
                       .value = request.value,
                       .pointer = request.pointer,
                       .number = request.number};
        answered = respond(request, sender, ownedRecord, &entry);
        // `respond` fills in the side, so it can be copied only now. As the entry is added after
        // the answer, requests answered in the meantime stand before it in the log.
        entry.side = request.side;
        entry.answer = answered;
        hostLog.add(std::move(entry));
    } else {
        // Without a log entry: nothing of the answer's path allocates.
        answered = respond(request, sender, ownedRecord, nullptr);
    }
    // Done after the entry is added, so the report's own entries follow the request that caused
    // them.
    if (answers().reportBack && answerer.writeCount() > writesBefore) {
        reportBack(request.record, request.index);
    }
    // Written last, so the journal counts requests already answered and not one still being worked
    // on.
    if (ContractJournal* journal = RecordRegistry::journal()) {
        CallInFlight& inFlight = journal->callInFlight();
        inFlight.lastRequest = request.request;
        ++inFlight.requestsAnswered;
    }
    return answered;
}

std::int32_t KitHost::respond(HostRequest& request, HostInstance* sender, bool ownedRecord, LogEntry* entry) {
    // Set before the request is kept and shown to the hook, so both have the sender's side.
    request.side = sender != nullptr ? sender->side : Side::unknown;
    kept.keep(request);
    if (requestHook != nullptr) {
        // A hook that makes or ends instances can also move the others in their vector, so the
        // sender is looked up again by its record even if it is still live.
        requestHook->beforeAnswer(*this, request);
        // The hook may have ended the sender.
        sender = sender != nullptr ? instances.find(request.record) : nullptr;
    }
    // Stays 0 when there is no live sender: then neither `answerInstead` nor the answerer is
    // asked. Otherwise the hook comes first, and the answerer is used only if the hook gives no
    // answer.
    std::int32_t answered = 0;
    if (sender == nullptr) {
        const BreachKind kind = classifyStranger(ownedRecord);
        recordBreach(kind, request, nullptr);
        if (entry != nullptr) {
            entry->breach = kind;
        }
    } else if (const std::optional<std::int32_t> hookAnswer =
                   requestHook != nullptr ? requestHook->answerInstead(*this, request) : std::nullopt) {
        answered = *hookAnswer;
    } else {
        const RequestAnswerer::Answered own = answerer.answer(*sender, request, entry);
        if (own.breach != BreachKind::none) {
            recordBreach(own.breach, request, sender);
            if (entry != nullptr) {
                entry->breach = own.breach;
            }
        }
        answered = own.answer;
    }
    if (requestHook != nullptr) {
        // The hook has the last word on the number sent back, also for a breach; the breach
        // already recorded stays as it is.
        answered = requestHook->afterAnswer(*this, request, answered);
    }
    return answered;
}

void KitHost::recordBreach(BreachKind kind, const HostRequest& request, const HostInstance* sender) noexcept {
    // The journal comes first because noting a fault there allocates nothing, so it still holds
    // the breach if the list below cannot grow.
    if (ContractJournal* journal = RecordRegistry::journal()) {
        journal->note(ContractFault{.kind = ContractFaultKind::breach,
                                    .breach = Breach{kind, request},
                                    .sender = sender != nullptr ? sender->place : 0,
                                    .call = journal->callInFlight()});
    }
    try {
        breachList.push_back(Breach{kind, request});
    } catch (...) {
        // Out of memory: the breach still was answered 0.
    }
}

void KitHost::reportBack(void* record, std::int32_t index) {
    // The report can make the library write a pin again, which leads back here one call deeper.
    // With the default limit of 8, writes at depths 1 to 7 are reported; at depth 8 the flag is
    // set and the chain stops.
    if (calls.depth() >= answers().reportBackLimit) {
        stoppedReportingBack = true;
        return;
    }
    reportChange(record, index);
}

} // namespace zintrel::host
