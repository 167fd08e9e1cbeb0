#pragma once

#include "abi/CallingConvention.h"
#include "abi/Exports.h"
#include "abi/ModuleEvent.h"
#include "abi/ModuleProperties.h"
#include "abi/PinProperties.h"
#include "host/kit/Breach.h"
#include "host/kit/CallInFlight.h"
#include "host/kit/CallWatch.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/HostInstance.h"
#include "host/kit/HostPin.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/LogEntry.h"
#include "host/kit/RequestHook.h"
#include "host/kit/Side.h"
#include "host/kit/TextCountAnswer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zintrel::host {

// The host's side of the contract, for every program that plays the host: it
// creates instances of a module library, calls them through their records and
// answers their requests.
//
// Instances. The host finds the instance behind each request from the record
// address it carries. A request naming a record the host never handed out,
// one whose instance it ended, or (during `makeModule`, when the new record
// is not known yet) any record it does not know is a breach: answered 0 and
// recorded in `breaches()`, never answered as if it were sound. (A request
// outside every host call, from a record no host of the thread handed out,
// has no host to record it: it is answered 0.)
//
// Pins. The host holds each GUI-side instance's pins as the module declared
// them (`declarePins` or `readDeclarations`): every declaration with the GUI
// flag is a GUI pin reached by the declaration's index, with a value of its
// datatype's kind and its texts. A GUI request for any other index is a breach.
//
// Answers. Honest by default: request 14 of the processing side answers the
// number of declarations that get a processing-side slot, or the count set
// with `setPinCount`; GUI requests 14, 15, 17, 7 and 6 read and write the
// pin. Request 17's count can be made hostile; a write (request 15) can be
// reported back at once, up to a bounded nesting; a RequestHook can report into
// any instance from inside any request, or answer one in the host's place.
//
// Faults. An exception leaving a library function is caught; once the
// outermost host call has returned it is thrown on as a LibraryFault. Every
// call into the library goes through a thunk that puts the stack pointer back
// itself (StackCheckedCall), so a callee that removes its own arguments does
// no harm to the host; it is recorded, as each breach is, in the thread's
// ContractJournal, if one is installed, with the call in flight.
//
// Cost. With the log off and no trace, receiving and answering a request
// allocates nothing (but for recording a breach, and for making a text's 8-bit
// form the first time request 7 asks for it after a change), so a benchmark
// measures the library, not the host.
class KitHost {
public:
    static constexpr int defaultReportBackLimit = 8;
    static constexpr std::int32_t hugeTextCount = 0x7FFFFFFF;
    // The most declarations the host reads of a module (opcode 6 for indices
    // 0 to 255): a walk that gets no refusal by then is not ending.
    static constexpr std::int32_t defaultDeclarationLimit = 256;

    explicit KitHost(const LoadedLibrary& library) noexcept;
    // For a library linked into the program rather than loaded by path;
    // `getModuleProperties` may be null for a program that never asks for it.
    KitHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule) noexcept;
    // Forgets this host's records; ends no instance.
    ~KitHost();
    KitHost(const KitHost&) = delete;
    KitHost& operator=(const KitHost&) = delete;

    // --- What the host answers ---------------------------------------------
    // Processing request 14; unset, the honest count.
    void setPinCount(std::optional<std::int32_t> count) noexcept { pinCountAnswer = count; }
    // GUI request 17's first answer; `fixedCount` is the answer for `fixed`.
    void setTextCountAnswer(TextCountAnswer answer, std::int32_t fixedCount = 0) noexcept;
    // Whether the second request 17 ends the text with a zero (it never does
    // for `unterminated`).
    void setTextZero(bool writesZero) noexcept { textZero = writesZero; }
    // Under AddressSanitizer: after a second request 17, whatever of the
    // library's heap block lies past the buffer's characters is poisoned, and
    // the sanitizer's own red zone follows, so that a read beyond the buffer
    // is caught at once. The buffer itself, past the host's zero too, is the
    // library's to read. Does nothing in other builds.
    void setPoisonPastBuffer(bool poison) noexcept { poisonPastBuffer = poison; }
    // Reports each pin write (GUI request 15) back at once with GUI opcode 7,
    // from inside the request, while fewer than `limit` host calls are open.
    void setReportBack(bool reportBack, int limit = defaultReportBackLimit) noexcept;
    void setRequestHook(RequestHook* hook) noexcept { requestHook = hook; }
    void setCallWatch(CallWatch* watch) noexcept { callWatch = watch; }

    // --- The module's pin declarations ------------------------------------
    // The declarations of module `moduleIndex`, each pin reached by its
    // declaration index. GUI-side instances of the module, live or made later,
    // hold its GUI pins; a live instance keeps the values of pins whose index
    // and datatype stay.
    void declarePins(std::int32_t moduleIndex, std::vector<DeclaredPin> declarations);
    // Asks a live processing-side instance for its declarations with opcode 6
    // from index 0 until it refuses (`ended` is then true) or `limit` came,
    // declares them for its module and answers them.
    std::vector<DeclaredPin> readDeclarations(void* processingRecord, bool& ended,
                                              std::int32_t limit = defaultDeclarationLimit);
    // Makes a processing-side instance of the module, reads its declarations
    // as `readDeclarations` does and ends it; false when `makeModule` refused.
    bool surveyDeclarations(std::int32_t moduleIndex = 0, std::int32_t limit = defaultDeclarationLimit);
    const std::vector<DeclaredPin>& declarations(std::int32_t moduleIndex) const noexcept;

    // --- Host calls ---------------------------------------------------------
    // Each is logged, contains what the library lets out, and throws
    // LibraryFault after the outermost one returns if anything got out.
    std::int32_t getModuleProperties(std::int32_t moduleIndex, ModuleProperties* properties);
    void* makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData = 0);
    // Throws LibraryFault for a record that is not a live instance of this host.
    std::int32_t dispatch(void* record, std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float number = 0.0f);
    // GUI opcode 7: pin `pin` of the instance changed.
    std::int32_t reportChange(void* guiRecord, std::int32_t pin);
    // Delivers `event` through a processing-side record's event entry.
    void deliverEvent(void* processingRecord, ModuleEvent& event);
    // Opcode 1 of the record's side; the host forgets the instance whatever
    // the library does.
    std::int32_t end(void* record);

    // --- The instances ------------------------------------------------------
    // The request function the host hands to `makeModule`, for a program that
    // constructs an instance itself and then `adopt`s it.
    static HostCallback requestFunction() noexcept { return &KitHost::requestEntry; }
    // Takes up an instance the program made itself, built on `requestFunction`,
    // as if `makeModule` had answered `record`.
    void adopt(void* record, Side side, std::int32_t moduleIndex = 0);
    // Forgets an instance the program destroys itself, without opcode 1.
    void release(void* record) noexcept { forget(record); }
    // Room for `count` more live instances, made now so that creating and
    // ending up to that many allocates nothing of the host's: the GUI side's
    // pins are taken from, and given back to, storage made here.
    void reserveInstances(std::size_t count);
    // True when `record` is one of the last `endedRecordsKept` records whose
    // instance this host ended and no new instance took its place.
    bool ended(const void* record) const noexcept;
    static constexpr std::size_t endedRecordsKept = 64;

    Side sideOf(const void* record) const noexcept;
    const HostInstance* instance(const void* record) const noexcept;
    // A GUI-side instance's pin by declaration index, or null. Valid until the
    // instance ends or its module's pins are declared anew.
    HostPin* pin(const void* guiRecord, std::int32_t index) noexcept;
    std::span<HostPin> pins(const void* guiRecord) noexcept;

    // --- What happened ------------------------------------------------------
    // The log is off until switched on; a trace sees every entry either way.
    void setLogging(bool on) noexcept { logOn = on; }
    void setTrace(std::function<void(const LogEntry&)> sink) { trace = std::move(sink); }
    const std::vector<LogEntry>& log() const noexcept { return entries; }
    std::size_t mark() const noexcept { return entries.size(); }
    std::vector<LogEntry> requestsSince(std::size_t mark) const;
    void clearLog() noexcept { entries.clear(); }
    const std::vector<Breach>& breaches() const noexcept { return breachList; }
    void clearBreaches() noexcept { breachList.clear(); }

    // Keeps each request received from now on as the library sent it, before
    // the host or a hook acts on it (so a request sent from inside another
    // follows it), in room made now for `capacity` requests: keeping them
    // allocates nothing, for a program that counts or fails allocations while
    // it watches what the library asks. Requests that find the room full are
    // counted, not kept. A capacity of 0 keeps none.
    void keepRequests(std::size_t capacity);
    const std::vector<HostRequest>& keptRequests() const noexcept { return kept; }
    // Forgets the kept requests and the count of those not kept; keeps the room.
    void clearKeptRequests() noexcept;
    std::size_t requestsNotKept() const noexcept { return notKept; }

    std::int64_t requestCount() const noexcept { return requestsReceived; }
    std::int64_t writeCount() const noexcept { return pinWrites; }
    // Units the last second request 17 wrote into the library's buffer, its
    // zero included.
    std::int32_t lastTextUnitsWritten() const noexcept { return textUnitsWritten; }
    int depth() const noexcept { return openCalls; }
    int deepestNesting() const noexcept { return deepest; }
    // True once a report back was withheld because the nesting limit was reached.
    bool reportBackStopped() const noexcept { return stoppedReportingBack; }

private:
    using CallSite = CallInFlight;

    static std::int32_t ZINTREL_CALL requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                  std::int32_t value, void* pointer, float number) noexcept;

    std::int32_t receive(HostRequest& request, HostInstance* sender, bool ownedRecord);
    std::int32_t respond(HostRequest& request, HostInstance* sender, bool ownedRecord, LogEntry* entry);
    std::int32_t answer(HostInstance& instance, const HostRequest& request, LogEntry* entry);
    std::int32_t answerProcessing(HostInstance& instance, const HostRequest& request, LogEntry* entry);
    std::int32_t answerGui(HostInstance& instance, const HostRequest& request, LogEntry* entry);
    std::int32_t answerTextCount(const HostPin& pin) const noexcept;
    void writeText(const HostPin& pin, const HostRequest& request, LogEntry* entry);
    std::int32_t honestPinCount(std::int32_t moduleIndex) const noexcept;
    BreachKind classifyStranger(bool ownedRecord) const noexcept;
    void recordBreach(BreachKind kind, const HostRequest& request, const HostInstance* sender) noexcept;
    void notePopped(const CallSite& site, std::int32_t bytes) noexcept;
    void keepRequest(const HostRequest& request) noexcept;
    void reportBack(void* record, std::int32_t index);

    HostInstance* findInstance(const void* record) noexcept;
    std::vector<HostPin> guiPinsOf(std::int32_t moduleIndex);
    void registerInstance(void* record, Side side, std::int32_t moduleIndex, std::int32_t hostData);
    void forget(void* record) noexcept;

    template <typename Result, typename Call, typename Describe>
    Result callLibrary(CallSite site, Describe&& describe, Call&& function, Result failed);
    void noteFault(CallSite site, const char* what) noexcept;
    void throwPendingFault();
    bool logging() const noexcept { return logOn || trace; }
    void keep(LogEntry entry);

    GetModulePropertiesFunction getProperties;
    MakeModuleFunction make;

    std::optional<std::int32_t> pinCountAnswer;
    TextCountAnswer textCountAnswer = TextCountAnswer::honest;
    std::int32_t fixedTextCount = 0;
    bool textZero = true;
    bool poisonPastBuffer = false;
    bool reportsBack = false;
    int reportBackLimit = defaultReportBackLimit;
    RequestHook* requestHook = nullptr;
    CallWatch* callWatch = nullptr;

    std::map<std::int32_t, std::vector<DeclaredPin>> declared;
    std::vector<HostInstance> instances;
    // Instances made or adopted so far, per side, for their places.
    int processingMade = 0;
    int guiMade = 0;
    // Pin storage of ended GUI-side instances, kept for new ones.
    std::vector<std::vector<HostPin>> sparePins;

    bool logOn = false;
    std::function<void(const LogEntry&)> trace;
    std::vector<LogEntry> entries;
    std::vector<Breach> breachList;
    std::vector<HostRequest> kept;
    bool keepingRequests = false;
    std::size_t notKept = 0;
    std::int64_t requestsReceived = 0;
    std::int64_t pinWrites = 0;
    std::int32_t textUnitsWritten = 0;
    int openCalls = 0;
    int deepest = 0;
    HostCallKind innermostCall = HostCallKind::none;
    bool stoppedReportingBack = false;
    std::optional<std::string> fault;
    bool faultWithoutWords = false;

    // A ring of recently ended records; `nextEnded` is the slot the next takes.
    std::array<const void*, endedRecordsKept> endedRecords{};
    std::size_t nextEnded = 0;
    // The next host of this thread's list (RecordRegistry).
    KitHost* nextHost = nullptr;
    friend class RecordRegistry;
};

} // namespace zintrel::host
