#pragma once

#include "host/fuzz/FuzzFinding.h"
#include "host/fuzz/FuzzStep.h"
#include "host/kit/JournalWords.h"
#include "host/kit/KitHost.h"

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <vector>

namespace zintrel::host {

// How many blocks the library holds: the allocation watch's count, where
// the program has the watch.
class LiveBlocks {
public:
    virtual ~LiveBlocks() = default;
    virtual std::int64_t live() const noexcept = 0;
};

// Plays fuzz sequences on a KitHost for one module, judging each step as the
// checks judge theirs: an exception out of the library, a contract fault
// (the journal's first), and, with the blocks counted, memory the library
// still holds once every instance has ended. A crash or a hang ends the
// process, which the caller's sandbox tells.
class SequencePlayer {
public:
    // Surveys the module's declarations through a processing-side instance
    // of its own; throws LibraryFault when the survey does. The journal's
    // call in flight is kept in `words`.
    SequencePlayer(KitHost& host, std::int32_t module, JournalWords& words, const LiveBlocks* blocks = nullptr);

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
    // Ends an instance: opcode 1 answers 1.
    std::optional<Wrong> ended(void* record);
    // After a finding: ends what is still alive, whatever comes of it, so
    // that a player in a long-lived process leaves nothing of the library's.
    void endLeftovers() noexcept;
    void* instanceOf(const FuzzStep& step, Side side) const noexcept;

    KitHost& host;
    std::int32_t module;
    JournalWords& words;
    const LiveBlocks* blocks;
    std::int32_t honestPinCount = 0;
    std::vector<std::int32_t> gui;
    // Each letter's record, null once ended or when makeModule refused.
    std::vector<void*> records;
};

} // namespace zintrel::host
