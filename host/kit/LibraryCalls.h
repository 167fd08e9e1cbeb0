#pragma once

#include "host/kit/CallConduct.h"
#include "host/kit/CallInFlight.h"
#include "host/kit/CallWatch.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/HostLog.h"
#include "host/kit/LogEntry.h"
#include "host/kit/RecordRegistry.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zintrel::host {

// A host's calls into the library, each run through `run`: logged, with the
// host made the thread's calling host and the call written into the
// journal's call in flight, watched by the CallWatch if one is set. An
// exception the library lets out is caught and held; once the outermost call
// has returned it is thrown on as a LibraryFault. A callee that broke the
// calling convention (StackCheckedCall tells how) is recorded in the journal.
class LibraryCalls {
public:
    LibraryCalls(const RecordRegistry::Listing& host, HostLog& log) noexcept : host(host), log(log) {}

    void setWatch(CallWatch* watch) noexcept { callWatch = watch; }
    CallWatch* watch() const noexcept { return callWatch; }

    // Calls open into the library now, and the most that ever were.
    int depth() const noexcept { return openCalls; }
    int deepest() const noexcept { return deepestNesting; }
    // The kind of the innermost open call; none between calls.
    HostCallKind innermost() const noexcept { return innermostCall; }

    // Calls `function(conduct)` as the call `site`, `describe()` giving its log
    // entry; answers what the function answered, or `failed` when it let an
    // exception out.
    template <typename Result, typename Call, typename Describe>
    Result run(const CallInFlight& site, Describe&& describe, Call&& function, Result failed);

private:
    void noteFault(const CallInFlight& site, const char* what) noexcept;
    static void noteConduct(const CallInFlight& site, const CallConduct& conduct) noexcept;
    void throwPendingFault() {
        if (fault || faultWithoutWords) {
            throwFault();
        }
    }
    [[noreturn]] void throwFault();

    const RecordRegistry::Listing& host;
    HostLog& log;
    CallWatch* callWatch = nullptr;
    int openCalls = 0;
    int deepestNesting = 0;
    HostCallKind innermostCall = HostCallKind::none;
    std::optional<std::string> fault;
    // An exception got out, and there was no memory to tell it in words.
    bool faultWithoutWords = false;
};

template <typename Result, typename Call, typename Describe>
Result LibraryCalls::run(const CallInFlight& site, Describe&& describe, Call&& function, Result failed) {
    if (log.wanted()) {
        log.add(describe());
    }
    ++openCalls;
    deepestNesting = std::max(deepestNesting, openCalls);
    const RecordRegistry::Listing* const outerHost = RecordRegistry::setCallingHost(&host);
    const HostCallKind outerCall = std::exchange(innermostCall, site.call);
    ContractJournal* const journal = RecordRegistry::journal();
    CallInFlight outerInFlight;
    if (journal != nullptr) {
        outerInFlight = std::exchange(journal->callInFlight(), site);
    }
    Result result = failed;
    CallConduct conduct;
    auto body = [&]() noexcept {
        try {
            result = function(conduct);
        } catch (const std::exception& error) {
            noteFault(site, error.what());
        } catch (...) {
            noteFault(site, nullptr);
        }
    };
    runWatched(callWatch, &CallWatch::inLibrary, body);
    if (!conduct.sound()) {
        noteConduct(journal != nullptr ? journal->callInFlight() : site, conduct);
    }
    if (journal != nullptr) {
        journal->callInFlight() = outerInFlight;
    }
    innermostCall = outerCall;
    RecordRegistry::setCallingHost(outerHost);
    --openCalls;
    if (log.wanted()) {
        LogEntry done = describe();
        done.kind = LogKind::callReturn;
        if constexpr (std::is_pointer_v<Result>) {
            done.record = result;
        } else {
            done.answer = result;
        }
        log.add(std::move(done));
    }
    if (openCalls == 0) {
        throwPendingFault();
    }
    return result;
}

} // namespace zintrel::host
