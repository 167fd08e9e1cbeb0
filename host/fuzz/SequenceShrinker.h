#pragma once

#include "host/fuzz/FuzzFinding.h"
#include "host/fuzz/FuzzStep.h"

#include <chrono>
#include <functional>
#include <optional>

namespace zintrel::host {

// Shrinks a failing sequence to one from which no step can be removed or
// simplified without losing the failure (the same kind at the same call):
// chunks of steps dropped, then single steps, then each step's values made
// simpler (shorter, plainer texts, smaller numbers, the honest answers,
// fewer instances on a second thread, an allocation failing once and
// earlier), then each allocation failure armed later, nearer the call it
// breaks; round after round until nothing changes or the budget is spent.
// Dropping a step is how a sequence loses its second thread or its
// allocation failure. Each try is the caller's `trial`, in the fuzz mode a
// sandboxed child.
class SequenceShrinker {
public:
    using Trial = std::function<std::optional<FuzzFinding>(const FuzzSequence&)>;

    struct Budget {
        int trials = 4000;
        std::chrono::steady_clock::duration time = std::chrono::seconds(120);
    };

    // How many times the failing sequence is played alone before its
    // failure is taken as one that does not come back (a race between the
    // main thread and a second thread's creations may miss half its plays
    // on a busy machine). `replay` plays such steps as often.
    static constexpr int confirmingPlays = 10;

    struct Shrunk {
        FuzzSequence sequence;
        FuzzFinding finding;
        // False when the failure did not come back in any of the plays of the
        // sequence alone (a fault that depends on timing): the sequence is the
        // one given, unshrunk, and the finding the one found.
        bool reproduced = false;
        int trials = 0;
    };

    static Shrunk shrink(const FuzzSequence& failing, const FuzzFinding& found, const Trial& trial,
                         const Budget& budget);
    static Shrunk shrink(const FuzzSequence& failing, const FuzzFinding& found, const Trial& trial) {
        return shrink(failing, found, trial, Budget{});
    }

    // Simpler forms of `step`, each a single change, the simplest first.
    static std::vector<FuzzStep> simplerForms(const FuzzStep& step);
    // The sequence with its instances lettered anew in the order first named
    // (A, B, ...), which plays the same.
    static FuzzSequence relettered(const FuzzSequence& sequence);
};

} // namespace zintrel::host
