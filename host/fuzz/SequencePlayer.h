#pragma once

#include "host/fuzz/FuzzFinding.h"
#include "host/fuzz/FuzzStep.h"
#include "host/kit/JournalWords.h"
#include "host/kit/KitHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

namespace zintrel::host {

class PostedEvents;

// How many blocks the library holds: the allocation watch's count, where
// the program has the watch; and the watch's failures, armed for the
// calling thread.
class LiveBlocks {
public:
    virtual ~LiveBlocks() = default;
    virtual std::int64_t live() const noexcept = 0;
    // The k-th allocation from now fails (1 for the next), and with
    // `persistent` every one after it too, until disarmed.
    virtual void failAllocation(std::int64_t k, bool persistent) const noexcept = 0;
    virtual void disarm() const noexcept = 0;
};

// Runs `work` with a host of its own for the same library, on the calling
// thread: what a second thread makes its instances with.
using WithOwnHost = std::function<void(const std::function<void(KitHost&)>& work)>;

// Plays fuzz sequences on a KitHost for one module, judging each step as the
// checks judge theirs: an exception out of the library, a contract fault
// (the journal's first: a request through an ended record among them), an
// answer the contract fixes answered otherwise, a record word changed that
// must hold, and, with the blocks counted, memory the library still holds
// each time the last instance alive has ended. A crash or a hang ends the
// process, which the caller's sandbox tells.
class SequencePlayer {
public:
    // Surveys the module's declarations through a processing-side instance
    // of its own; throws LibraryFault when the survey does. The journal's
    // call in flight is kept in `words`. Without `ownHost`, creations on a
    // second thread do nothing; without `blocks`, neither do allocation
    // failures.
    SequencePlayer(KitHost& host, std::int32_t module, JournalWords& words, const LiveBlocks* blocks = nullptr,
                   WithOwnHost ownHost = {});
    ~SequencePlayer();
    SequencePlayer(const SequencePlayer&) = delete;
    SequencePlayer& operator=(const SequencePlayer&) = delete;

    struct Played {
        std::optional<FuzzFinding> finding;
        std::int64_t actions = 0; // steps played, the ending of what was alive included
    };
    // Plays `sequence` from an honest host with no instance alive, then ends
    // every instance still alive in the order made; `beforeStep` is told each
    // step's number first.
    Played play(const FuzzSequence& sequence, const std::function<void(int)>& beforeStep = {});

    // The module's GUI pins, which a step's pin place stands for.
    std::vector<StepPin> guiPins() const;

private:
    // Plays one step (nothing when its instance is not alive or not of its
    // side); what the step's answers broke, if anything.
    struct Wrong {
        FindingKind kind;
        std::string text;
    };
    std::optional<Wrong> playStep(const FuzzStep& step);
    std::optional<Wrong> guiTableOpcode(const FuzzStep& step);
    std::optional<Wrong> statusEvent(const FuzzStep& step);
    std::optional<Wrong> deliverPosted(const FuzzStep& step);
    // Ends an instance: opcode 1 answers 1.
    std::optional<Wrong> ended(void* record);
    // The words of every live instance's record that must hold, against
    // those it had when made.
    std::optional<Wrong> recordsKept() const;
    // Starts the step's creations on a second thread, and waits for them.
    void startCreations(const FuzzStep& step);
    std::optional<Wrong> joinCreations();
    // After a finding: ends what is still alive, whatever comes of it, so
    // that a player in a long-lived process leaves nothing of the library's.
    void endLeftovers() noexcept;
    void* instanceOf(const FuzzStep& step, Side side) const noexcept;

    // What the host keeps of an instance it made.
    struct Made {
        // The bytes of its record when made, whose words must hold (for a
        // processing-side one, all but processCode).
        std::vector<std::uint8_t> record;
        // The pin count its last open gave it; none before an open.
        std::optional<std::int32_t> opened;
    };

    KitHost& host;
    std::int32_t module;
    JournalWords& words;
    const LiveBlocks* blocks;
    WithOwnHost ownHost;
    std::int32_t honestPinCount = 0;
    std::vector<std::int32_t> gui;
    // Each letter's record, null once ended or when makeModule refused.
    std::vector<void*> records;
    std::vector<Made> made;
    std::unique_ptr<PostedEvents> posted; // what instances post with request 19, kept for delivery
    // The second thread's creations, while they run.
    struct Creations;
    std::unique_ptr<Creations> creations;
};

} // namespace zintrel::host
