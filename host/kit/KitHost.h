#pragma once

#include "abi/CallingConvention.h"
#include "abi/Exports.h"
#include "abi/ModuleEvent.h"
#include "abi/ModuleProperties.h"
#include "abi/PinProperties.h"
#include "host/kit/Breach.h"
#include "host/kit/CallWatch.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/HostAnswers.h"
#include "host/kit/HostInstance.h"
#include "host/kit/HostInstances.h"
#include "host/kit/HostLog.h"
#include "host/kit/HostPin.h"
#include "host/kit/HostRequest.h"
#include "host/kit/KeptRequests.h"
#include "host/kit/LibraryCalls.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/LogEntry.h"
#include "host/kit/RecordRegistry.h"
#include "host/kit/RequestAnswerer.h"
#include "host/kit/RequestHook.h"
#include "host/kit/Side.h"
#include "host/kit/TextCountAnswer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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
// Answers. As its HostAnswers say, honest by default: request 14 of the
// processing side answers the number of declarations that get a
// processing-side slot, or the count the answers give; GUI requests 14, 15,
// 17, 7 and 6 read and write the pin (RequestAnswerer). Request 17's count can
// be made hostile; a write (request 15) can be reported back at once, up to a
// bounded nesting; a RequestHook can report into any instance from inside any
// request, or answer one in the host's place.
//
// Faults. An exception leaving a library function is caught; once the
// outermost host call has returned it is thrown on as a LibraryFault. Every
// call into the library goes through a thunk that puts the stack pointer back
// itself (StackCheckedCall), so a callee that removes its own arguments does
// no harm to the host; it is recorded, as each breach is, in the thread's
// ContractJournal, if one is installed, with the call in flight (LibraryCalls).
//
// Parts. What the host holds lives in a part of its own: the instances and
// the modules' declarations (HostInstances), its own answers (RequestAnswerer,
// as the HostAnswers say), the log and the trace (HostLog), the kept requests
// (KeptRequests), the calls into the library (LibraryCalls) and its place
// among the thread's hosts (RecordRegistry::Listing). KitHost itself receives
// each request, finds whose it is and who answers it.
//
// Cost. With the log off and no trace, receiving and answering a request
// allocates nothing (but for recording a breach, and for making a text's 8-bit
// form the first time request 7 asks for it after a change), so a benchmark
// measures the library, not the host.
class KitHost {
public:
    // The most declarations the host reads of a module (opcode 6 for indices
    // 0 to 255): a walk that gets no refusal by then is not ending.
    static constexpr std::int32_t defaultDeclarationLimit = 256;

    explicit KitHost(const LoadedLibrary& library, const HostAnswers& answers = {}) noexcept;
    // For a library linked into the program rather than loaded by path;
    // `getModuleProperties` may be null for a program that never asks for it.
    KitHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule,
            const HostAnswers& answers = {}) noexcept;
    // Forgets this host's records; ends no instance.
    ~KitHost() = default;
    KitHost(const KitHost&) = delete;
    KitHost& operator=(const KitHost&) = delete;

    // --- What the host answers ---------------------------------------------
    // From the next request on, also from inside a request (a hook choosing
    // what the host answers next).
    void setAnswers(const HostAnswers& answers) noexcept { answerer.setAnswers(answers); }
    const HostAnswers& answers() const noexcept { return answerer.answers(); }
    void setRequestHook(RequestHook* hook) noexcept { requestHook = hook; }
    void setCallWatch(CallWatch* watch) noexcept { calls.setWatch(watch); }

    // --- The module's pin declarations ------------------------------------
    // The declarations of module `moduleIndex`, each pin reached by its
    // declaration index. GUI-side instances of the module, live or made later,
    // hold its GUI pins; a live instance holds on to the values of pins whose
    // index and datatype stay.
    void declarePins(std::int32_t moduleIndex, std::vector<DeclaredPin> declarations) {
        instances.declarePins(moduleIndex, std::move(declarations));
    }
    // What a walk of opcode 6 read: the declarations, and whether the
    // instance refused an index (`ended`) before the walk's limit came.
    struct DeclarationWalk {
        std::vector<DeclaredPin> pins;
        bool ended = false;
    };
    // Asks a live processing-side instance for its declarations with opcode 6
    // from index 0 until it refuses or `limit` came, declares them for its
    // module and answers them.
    DeclarationWalk readDeclarations(void* processingRecord, std::int32_t limit = defaultDeclarationLimit);
    // Makes a processing-side instance of the module, reads its declarations
    // as `readDeclarations` does and ends it; false when `makeModule` refused.
    bool surveyDeclarations(std::int32_t moduleIndex = 0, std::int32_t limit = defaultDeclarationLimit);
    const std::vector<DeclaredPin>& declarations(std::int32_t moduleIndex) const noexcept {
        return instances.declarations(moduleIndex);
    }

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
    void adopt(void* record, Side side, std::int32_t moduleIndex = 0) { instances.add(record, side, moduleIndex, 0); }
    // Forgets an instance the program destroys itself, without opcode 1.
    void release(void* record) noexcept { instances.forget(record); }
    // Room for `count` more live instances, made now so that creating and
    // ending up to that many allocates nothing of the host's: the GUI side's
    // pins are taken from, and given back to, storage made here.
    void reserveInstances(std::size_t count) { instances.reserve(count); }
    // True when `record` is one of the last records whose instance this host
    // ended (HostInstances::endedRecordsRemembered) and no new instance took
    // its place.
    bool ended(const void* record) const noexcept { return instances.ended(record); }

    Side sideOf(const void* record) const noexcept;
    const HostInstance* instance(const void* record) const noexcept { return instances.find(record); }
    // A GUI-side instance's pin by declaration index, or null. Valid until the
    // instance ends or its module's pins are declared anew.
    HostPin* pin(const void* guiRecord, std::int32_t index) noexcept;
    std::span<HostPin> pins(const void* guiRecord) noexcept;

    // --- What happened ------------------------------------------------------
    // The log is off until switched on; a trace sees every entry either way.
    void setLogging(bool on) noexcept { hostLog.setOn(on); }
    void setTrace(HostLog::Trace sink) { hostLog.setTrace(std::move(sink)); }
    const std::vector<LogEntry>& log() const noexcept { return hostLog.entries(); }
    std::size_t mark() const noexcept { return hostLog.mark(); }
    std::vector<LogEntry> requestsSince(std::size_t mark) const { return hostLog.requestsSince(mark); }
    void clearLog() noexcept { hostLog.clear(); }
    const std::vector<Breach>& breaches() const noexcept { return breachList; }
    void clearBreaches() noexcept { breachList.clear(); }

    // Keeps each request received from now on as the library sent it, before
    // the host or a hook acts on it (so a request sent from inside another
    // follows it), in room made now for `capacity` requests (KeptRequests).
    // A capacity of 0 keeps none.
    void keepRequests(std::size_t capacity) { kept.makeRoom(capacity); }
    const std::vector<HostRequest>& keptRequests() const noexcept { return kept.all(); }
    // Forgets the kept requests and the count of those not kept; keeps the room.
    void clearKeptRequests() noexcept { kept.clear(); }
    std::size_t requestsNotKept() const noexcept { return kept.countNotKept(); }

    std::int64_t requestCount() const noexcept { return requestsReceived; }
    std::int64_t writeCount() const noexcept { return answerer.writeCount(); }
    // Units the last second request 17 wrote into the library's buffer, its
    // zero included.
    std::int32_t lastTextUnitsWritten() const noexcept { return answerer.lastTextUnitsWritten(); }
    int depth() const noexcept { return calls.depth(); }
    int deepestNesting() const noexcept { return calls.deepest(); }
    // True once a report back was withheld because the nesting limit was reached.
    bool reportBackStopped() const noexcept { return stoppedReportingBack; }
    // Forgets that a report back was withheld, for a program that plays one
    // host through many scenarios (the fuzz mode, a sequence at a time).
    void clearReportBackStopped() noexcept { stoppedReportingBack = false; }

private:
    static std::int32_t ZINTREL_CALL requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                  std::int32_t value, void* pointer, float number) noexcept;

    std::int32_t receive(HostRequest& request, HostInstance* sender, bool ownedRecord);
    std::int32_t respond(HostRequest& request, HostInstance* sender, bool ownedRecord, LogEntry* entry);
    BreachKind classifyStranger(bool ownedRecord) const noexcept;
    void recordBreach(BreachKind kind, const HostRequest& request, const HostInstance* sender) noexcept;
    void reportBack(void* record, std::int32_t index);

    GetModulePropertiesFunction getProperties;
    MakeModuleFunction make;
    RequestHook* requestHook = nullptr;

    HostInstances instances;
    RequestAnswerer answerer{instances};
    HostLog hostLog;
    KeptRequests kept;
    std::vector<Breach> breachList;
    std::int64_t requestsReceived = 0;
    bool stoppedReportingBack = false;

    // Listed once the parts it names are made, and unlisted before they go.
    RecordRegistry::Listing listing{*this, instances};
    LibraryCalls calls{listing, hostLog};
};

} // namespace zintrel::host
