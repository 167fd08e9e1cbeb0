#include "host/kit/KitHost.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/BoundedCopy.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/RecordRegistry.h"
#include "host/kit/StackCheckedCall.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTREL_KIT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZINTREL_KIT_ASAN 1
#endif
#if defined(ZINTREL_KIT_ASAN)
#include <sanitizer/asan_interface.h>
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships no header for the sanitizer allocator's interface, though its
// run-time library has it.
extern "C" int __sanitizer_get_ownership(const volatile void* pointer);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif
#endif

namespace zintrel::host {

namespace {

// Bytes of an 8-bit text from the library (request 6) that the host reads at
// most, so that a text without its zero cannot run the host off its memory.
constexpr std::size_t longestTextRead = 4096;

std::string sideName(Side side) {
    switch (side) {
    case Side::processing: return "processing";
    case Side::gui: return "GUI";
    case Side::unknown: break;
    }
    return "unknown";
}

std::string addressText(const void* address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

Side sideOfType(std::int32_t instanceType) noexcept {
    if (instanceType == static_cast<std::int32_t>(InstanceType::processing)) {
        return Side::processing;
    }
    return instanceType == static_cast<std::int32_t>(InstanceType::gui) ? Side::gui : Side::unknown;
}

HostCallback dispatcherOf(const void* record, Side side) noexcept {
    if (side == Side::gui) {
        return static_cast<const SEGUIRecord*>(record)->dispatcher;
    }
    return static_cast<const SEModuleRecord*>(record)->dispatcher;
}

std::string boundedText(const void* pointer) {
    bool terminated = false;
    return boundedCopy(static_cast<const char*>(pointer), longestTextRead, terminated);
}

// Runs `body` where the watch, if any, sees it run.
template <typename Body>
void runWatched(CallWatch* watch, void (CallWatch::*where)(CallWatch::Work, void*) noexcept, Body& body) noexcept {
    if (watch == nullptr) {
        body();
        return;
    }
    (watch->*where)([](void* context) noexcept { (*static_cast<Body*>(context))(); }, &body);
}

// A buffer on the library's stack (a short text held inside a string object)
// is left alone: what follows it is the library's own stack.
void poisonPastTheBuffer(char16_t* buffer, std::int32_t room) noexcept {
#if defined(ZINTREL_KIT_ASAN)
    if (room <= 0 || !__sanitizer_get_ownership(buffer)) {
        return;
    }
    const std::size_t blockBytes = __sanitizer_get_allocated_size(buffer);
    const std::size_t bufferBytes = static_cast<std::size_t>(room) * sizeof(char16_t);
    if (blockBytes > bufferBytes) {
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(buffer) + bufferBytes, blockBytes - bufferBytes);
    }
#else
    (void)buffer;
    (void)room;
#endif
}

} // namespace

KitHost::KitHost(const LoadedLibrary& library) noexcept
    : KitHost(library.getModuleProperties(), library.makeModule()) {}

KitHost::KitHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule) noexcept
    : getProperties(getModuleProperties), make(makeModule) {
    RecordRegistry::enlist(*this);
}

KitHost::~KitHost() { RecordRegistry::unlist(*this); }

void KitHost::setTextCountAnswer(TextCountAnswer answer, std::int32_t fixedCount) noexcept {
    textCountAnswer = answer;
    fixedTextCount = fixedCount;
}

void KitHost::setReportBack(bool reportBack, int limit) noexcept {
    reportsBack = reportBack;
    reportBackLimit = limit;
}

// --- Declarations ----------------------------------------------------------

void KitHost::declarePins(std::int32_t moduleIndex, std::vector<DeclaredPin> declarations) {
    declared[moduleIndex] = std::move(declarations);
    for (HostInstance& live : instances) {
        if (live.side != Side::gui || live.moduleIndex != moduleIndex) {
            continue;
        }
        std::vector<HostPin> pins = guiPinsOf(moduleIndex);
        for (HostPin& pin : pins) {
            const HostPin* old = live.pin(pin.index());
            if (old != nullptr && old->datatype() == pin.datatype()) {
                pin = *old;
            }
        }
        live.pins = std::move(pins);
    }
}

std::vector<DeclaredPin> KitHost::readDeclarations(void* processingRecord, bool& ended, std::int32_t limit) {
    std::vector<DeclaredPin> read;
    ended = false;
    for (std::int32_t index = 0; index < limit; ++index) {
        PinProperties declaration{};
        if (dispatch(processingRecord, codeNumber(ProcessingOpcode::getPinProperties), index, 0,
                     &declaration) == 0) {
            ended = true;
            break;
        }
        read.push_back(DeclaredPin::read(index, declaration));
    }
    if (const HostInstance* owner = instance(processingRecord)) {
        declarePins(owner->moduleIndex, read);
    }
    return read;
}

bool KitHost::surveyDeclarations(std::int32_t moduleIndex, std::int32_t limit) {
    void* processing = makeModule(moduleIndex, static_cast<std::int32_t>(InstanceType::processing));
    if (processing == nullptr) {
        return false;
    }
    bool ended = false;
    try {
        readDeclarations(processing, ended, limit);
    } catch (...) {
        end(processing);
        throw;
    }
    end(processing);
    return true;
}

const std::vector<DeclaredPin>& KitHost::declarations(std::int32_t moduleIndex) const noexcept {
    static const std::vector<DeclaredPin> none;
    const auto found = declared.find(moduleIndex);
    return found != declared.end() ? found->second : none;
}

std::vector<HostPin> KitHost::guiPinsOf(std::int32_t moduleIndex) {
    std::vector<HostPin> pins;
    const std::vector<DeclaredPin>& list = declarations(moduleIndex);
    const auto needed = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const DeclaredPin& pin) { return pin.isGuiPin(); }));
    if (!sparePins.empty() && sparePins.back().capacity() >= needed) {
        pins = std::move(sparePins.back());
        sparePins.pop_back();
    }
    for (const DeclaredPin& declared : list) {
        if (declared.isGuiPin()) {
            pins.emplace_back(declared.index, declared.properties.datatype);
        }
    }
    return pins;
}

std::int32_t KitHost::honestPinCount(std::int32_t moduleIndex) const noexcept {
    return processingSlotCount(declarations(moduleIndex));
}

// --- Host calls ------------------------------------------------------------

std::int32_t KitHost::getModuleProperties(std::int32_t moduleIndex, ModuleProperties* properties) {
    if (getProperties == nullptr) {
        throw LibraryFault("the host was given no getModuleProperties");
    }
    const CallSite site{.call = HostCallKind::getModuleProperties, .moduleIndex = moduleIndex};
    return callLibrary(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .depth = openCalls,
                            .moduleIndex = moduleIndex,
                            .pointer = properties};
        },
        [&](std::int32_t& popped) { return stackCheckedCall(getProperties, moduleIndex, properties, popped); }, 0);
}

void* KitHost::makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData) {
    const Side side = sideOfType(instanceType);
    const CallSite site{
        .call = HostCallKind::makeModule, .side = side, .moduleIndex = moduleIndex, .instanceType = instanceType};
    void* const made = callLibrary(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .side = side,
                            .depth = openCalls,
                            .moduleIndex = moduleIndex,
                            .instanceType = instanceType,
                            .hostData = hostData};
        },
        [&](std::int32_t& popped) {
            return stackCheckedCall(make, moduleIndex, instanceType, &KitHost::requestEntry, hostData, popped);
        },
        static_cast<void*>(nullptr));
    if (made != nullptr) {
        registerInstance(made, side, moduleIndex, hostData);
    }
    return made;
}

void KitHost::adopt(void* record, Side side, std::int32_t moduleIndex) {
    registerInstance(record, side, moduleIndex, 0);
}

void KitHost::registerInstance(void* record, Side side, std::int32_t moduleIndex, std::int32_t hostData) {
    forget(record);
    // A new instance in an ended one's place.
    std::replace(endedRecords.begin(), endedRecords.end(), static_cast<const void*>(record),
                 static_cast<const void*>(nullptr));
    const int place = side == Side::gui ? ++guiMade : side == Side::processing ? ++processingMade : 0;
    instances.push_back(HostInstance{.record = record,
                                     .side = side,
                                     .moduleIndex = moduleIndex,
                                     .hostData = hostData,
                                     .place = place,
                                     .pins = side == Side::gui ? guiPinsOf(moduleIndex) : std::vector<HostPin>{}});
}

void KitHost::reserveInstances(std::size_t count) {
    instances.reserve(instances.size() + count);
    std::size_t mostGuiPins = 8;
    for (const auto& [module, list] : declared) {
        mostGuiPins = std::max<std::size_t>(mostGuiPins, list.size());
    }
    sparePins.reserve(sparePins.size() + count);
    while (sparePins.size() < sparePins.capacity()) {
        sparePins.emplace_back().reserve(mostGuiPins);
    }
}

std::int32_t KitHost::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* pointer, float number) {
    const HostInstance* const called = instance(record);
    const Side side = called != nullptr ? called->side : Side::unknown;
    const CallSite site{.call = HostCallKind::dispatcher,
                        .side = side,
                        .moduleIndex = called != nullptr ? called->moduleIndex : 0,
                        .opcode = opcode,
                        .index = index,
                        .instance = called != nullptr ? called->place : 0};
    const auto describe = [&] {
        return LogEntry{.kind = LogKind::hostCall,
                        .call = site.call,
                        .side = side,
                        .depth = openCalls,
                        .record = record,
                        .opcode = opcode,
                        .index = index,
                        .value = value,
                        .pointer = pointer,
                        .number = number};
    };
    const HostCallback dispatcher = side == Side::unknown ? nullptr : dispatcherOf(record, side);
    if (dispatcher == nullptr) {
        if (logging()) {
            keep(describe());
        }
        throw LibraryFault(side == Side::unknown ? "the host has no live instance with record " + addressText(record)
                                                 : "the " + sideName(side) + " record names no dispatcher");
    }
    return callLibrary(
        site, describe,
        [&](std::int32_t& popped) {
            return stackCheckedCall(dispatcher, record, opcode, index, value, pointer, number, popped);
        },
        0);
}

std::int32_t KitHost::reportChange(void* guiRecord, std::int32_t pin) {
    return dispatch(guiRecord, codeNumber(GuiOpcode::guiPinChanged), pin);
}

void KitHost::deliverEvent(void* processingRecord, ModuleEvent& event) {
    if (sideOf(processingRecord) != Side::processing) {
        throw LibraryFault("the host has no live processing-side instance with record " + addressText(processingRecord));
    }
    const auto* record = static_cast<const SEModuleRecord*>(processingRecord);
    const EventEntry entry = record->eventDispatcher;
    if (entry == nullptr) {
        throw LibraryFault("the processing record names no event entry");
    }
    const HostInstance* const called = instance(processingRecord);
    const CallSite site{.call = HostCallKind::eventEntry,
                        .side = Side::processing,
                        .moduleIndex = called->moduleIndex,
                        .index = event.type,
                        .instance = called->place};
    callLibrary(
        site,
        [&] {
            return LogEntry{.kind = LogKind::hostCall,
                            .call = site.call,
                            .side = Side::processing,
                            .depth = openCalls,
                            .record = processingRecord,
                            .pointer = &event};
        },
        [&](std::int32_t& popped) {
            stackCheckedCall(entry, record->instance, &event, popped);
            return 0;
        },
        0);
}

std::int32_t KitHost::end(void* record) {
    const Side side = sideOf(record);
    const std::int32_t opcode = side == Side::gui ? codeNumber(GuiOpcode::close)
                                                  : codeNumber(ProcessingOpcode::close);
    // The record is gone once the library answers, whatever else happens.
    struct Forget {
        KitHost& host;
        void* record;
        ~Forget() { host.forget(record); }
    } forgetting{*this, record};
    return dispatch(record, opcode);
}

void KitHost::forget(void* record) noexcept {
    const auto live = std::find_if(instances.begin(), instances.end(),
                                   [record](const HostInstance& candidate) { return candidate.record == record; });
    if (live != instances.end()) {
        if (sparePins.size() < sparePins.capacity() && live->pins.capacity() > 0) {
            // Kept for the next instance, without the texts' memory.
            live->pins.clear();
            sparePins.push_back(std::move(live->pins));
        }
        instances.erase(live);
        endedRecords[nextEnded] = record;
        nextEnded = (nextEnded + 1) % endedRecords.size();
    }
}

bool KitHost::ended(const void* record) const noexcept {
    return record != nullptr && std::find(endedRecords.begin(), endedRecords.end(), record) != endedRecords.end();
}

template <typename Result, typename Call, typename Describe>
Result KitHost::callLibrary(CallSite site, Describe&& describe, Call&& function, Result failed) {
    if (logging()) {
        keep(describe());
    }
    ++openCalls;
    deepest = std::max(deepest, openCalls);
    KitHost* const outerHost = RecordRegistry::setCallingHost(this);
    const HostCallKind outerCall = std::exchange(innermostCall, site.call);
    ContractJournal* const journal = RecordRegistry::journal();
    CallInFlight outerInFlight;
    if (journal != nullptr) {
        outerInFlight = std::exchange(journal->callInFlight(), site);
    }
    Result result = failed;
    std::int32_t popped = 0;
    auto body = [&]() noexcept {
        try {
            result = function(popped);
        } catch (const std::exception& error) {
            noteFault(site, error.what());
        } catch (...) {
            noteFault(site, nullptr);
        }
    };
    runWatched(callWatch, &CallWatch::inLibrary, body);
    if (popped != 0) {
        notePopped(journal != nullptr ? journal->callInFlight() : site, popped);
    }
    if (journal != nullptr) {
        journal->callInFlight() = outerInFlight;
    }
    innermostCall = outerCall;
    RecordRegistry::setCallingHost(outerHost);
    --openCalls;
    if (logging()) {
        LogEntry done = describe();
        done.kind = LogKind::callReturn;
        if constexpr (std::is_pointer_v<Result>) {
            done.record = result;
        } else {
            done.answer = result;
        }
        keep(std::move(done));
    }
    if (openCalls == 0) {
        throwPendingFault();
    }
    return result;
}

void KitHost::noteFault(CallSite site, const char* what) noexcept {
    if (fault || faultWithoutWords) {
        return;
    }
    try {
        std::string where;
        switch (site.call) {
        case HostCallKind::getModuleProperties: where = "getModuleProperties"; break;
        case HostCallKind::makeModule: where = "makeModule"; break;
        case HostCallKind::dispatcher:
            where = "the " + sideName(site.side) + " dispatcher (opcode " + std::to_string(site.opcode) + ")";
            break;
        case HostCallKind::eventEntry: where = "the event entry"; break;
        case HostCallKind::none: where = "a library function"; break;
        }
        fault = where + " let an exception out" + (what != nullptr ? std::string(": ") + what : std::string());
    } catch (...) {
        faultWithoutWords = true;
    }
}

void KitHost::notePopped(const CallSite& site, std::int32_t bytes) noexcept {
    if (ContractJournal* journal = RecordRegistry::journal()) {
        journal->note(ContractFault{.kind = ContractFaultKind::calleePopped, .bytesPopped = bytes, .call = site});
    }
}

void KitHost::throwPendingFault() {
    if (faultWithoutWords) {
        faultWithoutWords = false;
        throw LibraryFault("a library function let an exception out");
    }
    if (fault) {
        const std::string message = std::move(*fault);
        fault.reset();
        throw LibraryFault(message);
    }
}

void KitHost::keep(LogEntry entry) {
    if (logOn) {
        entries.push_back(std::move(entry));
        if (trace) {
            trace(entries.back());
        }
    } else if (trace) {
        trace(entry);
    }
}

// --- Instances ---------------------------------------------------------------

HostInstance* KitHost::findInstance(const void* record) noexcept {
    for (HostInstance& live : instances) {
        if (live.record == record) {
            return &live;
        }
    }
    return nullptr;
}

const HostInstance* KitHost::instance(const void* record) const noexcept {
    return const_cast<KitHost*>(this)->findInstance(record);
}

Side KitHost::sideOf(const void* record) const noexcept {
    const HostInstance* live = instance(record);
    return live != nullptr ? live->side : Side::unknown;
}

HostPin* KitHost::pin(const void* guiRecord, std::int32_t index) noexcept {
    HostInstance* live = findInstance(guiRecord);
    return live != nullptr ? live->pin(index) : nullptr;
}

std::span<HostPin> KitHost::pins(const void* guiRecord) noexcept {
    HostInstance* live = findInstance(guiRecord);
    return live != nullptr ? std::span<HostPin>(live->pins) : std::span<HostPin>();
}

std::vector<LogEntry> KitHost::requestsSince(std::size_t mark) const {
    std::vector<LogEntry> requests;
    for (std::size_t at = mark; at < entries.size(); ++at) {
        if (entries[at].kind == LogKind::request) {
            requests.push_back(entries[at]);
        }
    }
    return requests;
}

// --- Requests ----------------------------------------------------------------

std::int32_t ZINTREL_CALL KitHost::requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                std::int32_t value, void* pointer, float number) noexcept {
    const RecordRegistry::Found found = RecordRegistry::find(record);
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
                         .depth = host->openCalls};
    std::int32_t answer = 0;
    auto body = [&]() noexcept {
        try {
            answer = host->receive(received, found.instance, found.host == host);
        } catch (...) {
            // The host's own failure (out of memory while logging) must not
            // reach the library either.
            answer = 0;
        }
    };
    runWatched(host->callWatch, &CallWatch::inHost, body);
    return answer;
}

// While makeModule runs, a record the host ended may be the very memory the
// allocator hands out again for the instance being made: the request is told
// as one sent during creation, which is what the library did either way.
BreachKind KitHost::classifyStranger(bool ownedRecord) const noexcept {
    if (innermostCall == HostCallKind::makeModule) {
        return BreachKind::requestDuringCreation;
    }
    return ownedRecord ? BreachKind::endedRecord : BreachKind::unknownRecord;
}

std::int32_t KitHost::receive(HostRequest& request, HostInstance* sender, bool ownedRecord) {
    ++requestsReceived;
    const std::int64_t writesBefore = pinWrites;
    std::int32_t answered = 0;
    if (logging()) {
        LogEntry entry{.kind = LogKind::request,
                       .depth = request.depth,
                       .record = request.record,
                       .request = request.request,
                       .index = request.index,
                       .value = request.value,
                       .pointer = request.pointer,
                       .number = request.number};
        answered = respond(request, sender, ownedRecord, &entry);
        entry.side = request.side;
        entry.answer = answered;
        keep(std::move(entry));
    } else {
        // Without a log entry: nothing of the answer's path allocates.
        answered = respond(request, sender, ownedRecord, nullptr);
    }
    if (reportsBack && pinWrites > writesBefore) {
        reportBack(request.record, request.index);
    }
    if (ContractJournal* journal = RecordRegistry::journal()) {
        CallInFlight& inFlight = journal->callInFlight();
        inFlight.lastRequest = request.request;
        ++inFlight.requestsAnswered;
    }
    return answered;
}

std::int32_t KitHost::respond(HostRequest& request, HostInstance* sender, bool ownedRecord, LogEntry* entry) {
    request.side = sender != nullptr ? sender->side : Side::unknown;
    keepRequest(request);
    if (requestHook != nullptr) {
        requestHook->beforeAnswer(*this, request);
        // The hook may have ended the sender.
        sender = sender != nullptr ? findInstance(request.record) : nullptr;
    }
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
        answered = answer(*sender, request, entry);
    }
    if (requestHook != nullptr) {
        answered = requestHook->afterAnswer(*this, request, answered);
    }
    return answered;
}

void KitHost::keepRequests(std::size_t capacity) {
    kept.clear();
    kept.shrink_to_fit();
    kept.reserve(capacity);
    keepingRequests = capacity > 0;
    notKept = 0;
}

void KitHost::clearKeptRequests() noexcept {
    kept.clear();
    notKept = 0;
}

void KitHost::keepRequest(const HostRequest& request) noexcept {
    if (!keepingRequests) {
        return;
    }
    if (kept.size() < kept.capacity()) {
        kept.push_back(request);
    } else {
        ++notKept;
    }
}

void KitHost::recordBreach(BreachKind kind, const HostRequest& request, const HostInstance* sender) noexcept {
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

std::int32_t KitHost::answer(HostInstance& instance, const HostRequest& request, LogEntry* entry) {
    if (instance.side == Side::processing) {
        return answerProcessing(instance, request, entry);
    }
    return answerGui(instance, request, entry);
}

std::int32_t KitHost::answerProcessing(HostInstance& instance, const HostRequest& request, LogEntry* entry) {
    const std::optional<ProcessingRequest> code = codeIn(processingRequests, request.request);
    if (!code) {
        return 0;
    }
    switch (*code) {
    case ProcessingRequest::pinCount:
        return pinCountAnswer.value_or(honestPinCount(instance.moduleIndex));
    case ProcessingRequest::postEvent:
        if (request.pointer != nullptr && entry != nullptr) {
            ModuleEvent event;
            std::memcpy(&event, request.pointer, sizeof event);
            entry->eventPosted = true;
            entry->eventType = event.type;
        }
        return 0;
    default:
        return 0;
    }
}

std::int32_t KitHost::answerGui(HostInstance& instance, const HostRequest& request, LogEntry* entry) {
    const std::optional<GuiRequest> code = codeIn(guiRequests, request.request);
    if (!code) {
        return 0;
    }
    const bool aboutPin = *code == GuiRequest::getValue || *code == GuiRequest::setValue ||
                          *code == GuiRequest::getWideText || *code == GuiRequest::getText ||
                          *code == GuiRequest::setText;
    if (!aboutPin) {
        return 0;
    }
    HostPin* const pin = instance.pin(request.index);
    if (pin == nullptr) {
        recordBreach(BreachKind::undeclaredPin, request, &instance);
        if (entry != nullptr) {
            entry->breach = BreachKind::undeclaredPin;
        }
        // A value read still finds four defined bytes.
        if (*code == GuiRequest::getValue && request.pointer != nullptr) {
            std::memset(request.pointer, 0, sizeof(std::int32_t));
        }
        return 0;
    }
    switch (*code) {
    case GuiRequest::getValue: {
        const std::int32_t bits = pin->bits();
        if (request.pointer != nullptr) {
            std::memcpy(request.pointer, &bits, sizeof bits);
        }
        if (entry != nullptr) {
            entry->pinIsFloat = pin->holdsFloat();
            entry->pinBits = bits;
        }
        return 0;
    }
    case GuiRequest::setValue:
        pin->store(request.value, request.number);
        ++pinWrites;
        if (entry != nullptr) {
            entry->pinIsFloat = pin->holdsFloat();
            entry->pinBits = pin->bits();
            entry->pinChanged = true;
        }
        return 0;
    case GuiRequest::getWideText:
        if (request.pointer == nullptr) {
            return answerTextCount(*pin);
        }
        writeText(*pin, request, entry);
        return 0;
    case GuiRequest::getText:
        if (entry != nullptr) {
            entry->text = pin->narrowText();
        }
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pin->narrowText().c_str()));
    case GuiRequest::setText:
        pin->setNarrowText(request.pointer != nullptr ? boundedText(request.pointer) : std::string());
        if (entry != nullptr) {
            entry->text = pin->narrowText();
        }
        return 0;
    default:
        return 0;
    }
}

std::int32_t KitHost::answerTextCount(const HostPin& pin) const noexcept {
    const auto length = static_cast<std::int32_t>(pin.wideText().size());
    switch (textCountAnswer) {
    case TextCountAnswer::honest: return textZero ? length + 1 : length;
    case TextCountAnswer::negative: return -1;
    case TextCountAnswer::zero: return 0;
    case TextCountAnswer::huge: return hugeTextCount;
    case TextCountAnswer::unterminated: return length;
    case TextCountAnswer::fixed: return fixedTextCount;
    }
    return 0;
}

// The second request 17: never more units than the library says its buffer
// holds, the last of them the zero when the host writes one.
void KitHost::writeText(const HostPin& pin, const HostRequest& request, LogEntry* entry) {
    const std::u16string_view text = pin.wideText();
    const auto length = static_cast<std::int32_t>(text.size());
    const std::int32_t room = std::max(request.value, 0);
    const bool withZero = textZero && textCountAnswer != TextCountAnswer::unterminated;
    auto* buffer = static_cast<char16_t*>(request.pointer);
    std::int32_t characters = 0;
    if (withZero) {
        if (room > 0) {
            characters = std::min(room - 1, length);
            std::copy_n(text.begin(), characters, buffer);
            buffer[characters] = u'\0';
        }
    } else {
        characters = std::min(room, length);
        std::copy_n(text.begin(), characters, buffer);
    }
    const bool zeroWritten = withZero && room > 0;
    textUnitsWritten = characters + (zeroWritten ? 1 : 0);
    if (poisonPastBuffer) {
        poisonPastTheBuffer(buffer, room);
    }
    if (entry != nullptr) {
        entry->textWritten = true;
        entry->charactersWritten = characters;
        entry->zeroWritten = zeroWritten;
        entry->text = narrowFromWide(std::u16string(text.substr(0, static_cast<std::size_t>(characters))));
    }
}

void KitHost::reportBack(void* record, std::int32_t index) {
    if (openCalls >= reportBackLimit) {
        stoppedReportingBack = true;
        return;
    }
    reportChange(record, index);
}

} // namespace zintrel::host
