#pragma once

#include "host/kit/CallInFlight.h"
#include "host/kit/JournalWords.h"

#include <cstdint>
#include <type_traits>

namespace zintrel::host {

// How a crash handler saw the faulting instruction touch memory.
enum class FaultAccess : std::uint32_t { none, read, write, execute };

// On which thread a crash came.
enum class CrashThread : std::uint32_t {
    check,      // the thread running the check, whose call is `journal.call`
    other,      // another thread with a journal of its own: its call is `otherCall`
    unrecorded, // a thread no journal records (a helper the check or the library started)
};

// What a check's child leaves for the validator when it crashes or hangs: a
// fixed record of plain words in memory that the validator reads once the
// child is gone. The child's journal keeps its words here as the check runs,
// so that a hung child tells its call with no cooperation; a crash handler
// adds how the process ended. Nothing here is written by allocating code.
struct CrashRecord {
    JournalWords journal;

    // Written by the crash handler, `caught` once the fault is told and
    // before the thread is; all 0 when none ran.
    std::uint32_t caught = 0;
    std::uint32_t code = 0; // the signal number (Linux) or the exception code (Windows)
    std::uint32_t instructionKnown = 0;
    std::uintptr_t instruction = 0; // the faulting instruction's address
    FaultAccess access = FaultAccess::none;
    std::uintptr_t data = 0; // the address read, written or executed
    CrashThread thread = CrashThread::check;
    CallInFlight otherCall;

    // For a fault outside the library, written by the handler after
    // `caught`: the file mapped where the faulting instruction is (its path,
    // UTF-8, cut to fit, empty when none is known) and the address that
    // file's image starts at; and the innermost return address into the
    // library's code on the faulting thread's stack (ReturnAddressScan),
    // the library's call that led there, 0 when none was found.
    std::uintptr_t faultImageBase = 0;
    char faultImageFile[260] = {};
    std::uintptr_t calledFrom = 0;
};
static_assert(std::is_trivially_copyable_v<CrashRecord>, "it lives in memory two processes share");

} // namespace zintrel::host
