#pragma once

#include "host/kit/Breach.h"
#include "host/kit/CallConduct.h"
#include "host/kit/CallInFlight.h"
#include "host/kit/JournalWords.h"

#include <cstdint>
#include <optional>

namespace zintrel::host {

// One way the library broke the contract that a host saw.
enum class ContractFaultKind {
    breach,            // a request the host had to refuse (Breach)
    callingConvention, // a library function broke the C calling convention (CallConduct tells how)
};

struct ContractFault {
    ContractFaultKind kind = ContractFaultKind::breach;
    // A breach: what was asked, and the asking instance's place among the
    // instances of its side (0 for a record that names no live instance).
    Breach breach{};
    int sender = 0;
    // callingConvention: what the callee did.
    CallConduct conduct{};
    // The call during which it happened; for callingConvention, the call itself.
    CallInFlight call{};
};

// What every host of a thread saw go wrong, for a program that judges a
// library over many hosts that come and go (the validator, one check at a
// time): the first contract fault and how many came, and the call in flight.
// A journal is installed for its thread while a `Recording` of it lives;
// hosts record into whichever is installed when they act, and into none
// outside one. Recording allocates nothing.
//
// The call in flight and the library's image are held in `JournalWords`,
// by default the journal's own; a validator's child holds them in memory its
// parent reads after a crash or a hang.
class ContractJournal {
public:
    ContractJournal() noexcept : wordsAt(&ownWords) {}
    explicit ContractJournal(JournalWords& heldIn) noexcept : wordsAt(&heldIn) {}
    // The words may be the journal's own: it stays where it was made.
    ContractJournal(const ContractJournal&) = delete;
    ContractJournal& operator=(const ContractJournal&) = delete;

    class Recording {
    public:
        explicit Recording(ContractJournal& journal) noexcept;
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;

    private:
        ContractJournal* outer;
    };

    // The journal installed for this thread, or null.
    static ContractJournal* installed() noexcept;

    void note(const ContractFault& fault) noexcept;
    const std::optional<ContractFault>& firstFault() const noexcept { return first; }
    std::int64_t faultCount() const noexcept { return faults; }

    // The innermost call a host of the thread has open into the library;
    // `call` is none between calls. Hosts write it; anyone may read it.
    CallInFlight& callInFlight() noexcept { return wordsAt->call; }
    const CallInFlight& callInFlight() const noexcept { return wordsAt->call; }

    // Where the words are held.
    JournalWords& words() noexcept { return *wordsAt; }
    const JournalWords& words() const noexcept { return *wordsAt; }

private:
    std::optional<ContractFault> first;
    std::int64_t faults = 0;
    JournalWords ownWords;
    JournalWords* wordsAt;
};

} // namespace zintrel::host
