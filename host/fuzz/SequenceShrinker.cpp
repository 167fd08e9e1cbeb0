#include "host/fuzz/SequenceShrinker.h"

#include <algorithm>
#include <map>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Tries candidates against the original failure within the budget.
class Attempts {
public:
    Attempts(const FuzzFinding& wanted, const SequenceShrinker::Trial& trial, const SequenceShrinker::Budget& budget)
        : wanted(wanted), trial(trial), budget(budget), deadline(Clock::now() + budget.time) {}

    bool spent() const { return tries >= budget.trials || Clock::now() >= deadline; }

    // The candidate's finding when it fails the same way.
    std::optional<FuzzFinding> fails(const FuzzSequence& candidate) {
        if (spent()) {
            return std::nullopt;
        }
        ++tries;
        std::optional<FuzzFinding> found = trial(candidate);
        if (found && found->sameFailure(wanted)) {
            return found;
        }
        return std::nullopt;
    }

    int count() const noexcept { return tries; }

private:
    const FuzzFinding& wanted;
    const SequenceShrinker::Trial& trial;
    const SequenceShrinker::Budget& budget;
    Clock::time_point deadline;
    int tries = 0;
};

FuzzSequence without(const FuzzSequence& sequence, std::size_t from, std::size_t count) {
    FuzzSequence shorter;
    for (std::size_t at = 0; at < sequence.steps.size(); ++at) {
        if (at < from || at >= from + count) {
            shorter.steps.push_back(sequence.steps[at]);
        }
    }
    return shorter;
}

// Drops chunks of `chunk` steps, then halves the chunk, down to single steps.
bool dropSteps(FuzzSequence& current, FuzzFinding& finding, Attempts& attempts) {
    bool changed = false;
    for (std::size_t chunk = std::max<std::size_t>(1, current.steps.size() / 2); chunk >= 1; chunk /= 2) {
        std::size_t at = 0;
        while (at < current.steps.size() && !attempts.spent()) {
            const FuzzSequence candidate = without(current, at, chunk);
            if (std::optional<FuzzFinding> found = attempts.fails(candidate)) {
                current = candidate;
                finding = *found;
                changed = true;
            } else {
                at += chunk;
            }
        }
    }
    return changed;
}

bool simplifySteps(FuzzSequence& current, FuzzFinding& finding, Attempts& attempts) {
    bool changed = false;
    for (std::size_t at = 0; at < current.steps.size() && !attempts.spent(); ++at) {
        bool simplified = true;
        while (simplified && !attempts.spent()) {
            simplified = false;
            for (const FuzzStep& simpler : SequenceShrinker::simplerForms(current.steps[at])) {
                FuzzSequence candidate = current;
                candidate.steps[at] = simpler;
                if (std::optional<FuzzFinding> found = attempts.fails(candidate)) {
                    current = candidate;
                    finding = *found;
                    simplified = changed = true;
                    break;
                }
            }
        }
    }
    return changed;
}

// Moves each allocation failure past the step after it, counting its k anew
// (the smallest first): a failure armed just before the call it breaks lets
// the steps between be dropped. It only ever moves later, so this ends.
bool laterFailures(FuzzSequence& current, FuzzFinding& finding, Attempts& attempts) {
    bool changed = false;
    for (std::size_t at = 0; at + 1 < current.steps.size() && !attempts.spent(); ++at) {
        if (current.steps[at].kind != StepKind::allocationFailure) {
            continue;
        }
        for (std::int32_t k = 1; k <= std::max(1, current.steps[at].length) && !attempts.spent(); ++k) {
            FuzzSequence candidate = current;
            std::swap(candidate.steps[at], candidate.steps[at + 1]);
            candidate.steps[at + 1].length = k;
            if (std::optional<FuzzFinding> found = attempts.fails(candidate)) {
                current = candidate;
                finding = *found;
                changed = true;
                break;
            }
        }
    }
    return changed;
}

} // namespace

std::vector<FuzzStep> SequenceShrinker::simplerForms(const FuzzStep& step) {
    std::vector<FuzzStep> forms;
    const auto with = [&](auto change) {
        FuzzStep simpler = step;
        change(simpler);
        if (!(simpler == step)) {
            forms.push_back(simpler);
        }
    };
    switch (step.kind) {
    case StepKind::pinChange:
        with([](FuzzStep& s) { s.text = TextShape::none; });
        if (step.text == TextShape::nonAscii || step.text == TextShape::items) {
            with([](FuzzStep& s) { s.text = TextShape::longList; });
        }
        if (step.length > 0) {
            with([](FuzzStep& s) { s.length = 0; });
            with([](FuzzStep& s) { s.length /= 2; });
            with([](FuzzStep& s) { s.length = s.length * 9 / 10; });
        }
        with([](FuzzStep& s) { s.value = ValueForm::zero; });
        with([](FuzzStep& s) { s.pin = 0; });
        with([](FuzzStep& s) { s.bits = 0; });
        break;
    case StepKind::open:
        with([](FuzzStep& s) { s.count = PinCountForm::honest; });
        with([](FuzzStep& s) { s.bits = 0; });
        break;
    case StepKind::textAnswer:
        with([](FuzzStep& s) { s.answer = TextCountAnswer::honest; });
        with([](FuzzStep& s) { s.length = 0; });
        break;
    case StepKind::sampleRate:
    case StepKind::blockSize: with([](FuzzStep& s) { s.bits = 0; }); break;
    case StepKind::moduleProperties: with([](FuzzStep& s) { s.length = 0; }); break;
    case StepKind::statusEvent:
        with([](FuzzStep& s) { s.length = 0; });
        with([](FuzzStep& s) { s.pin = 0; });
        break;
    case StepKind::guiTableOpcode: with([](FuzzStep& s) { s.bits = 0; }); break;
    case StepKind::allocationFailure:
        // A failure once is simpler than one from then on, an earlier one
        // simpler than a later one.
        with([](FuzzStep& s) { s.on = false; });
        with([](FuzzStep& s) { s.length = 1; });
        with([](FuzzStep& s) { s.length = std::max(1, s.length / 2); });
        break;
    case StepKind::threadCreations:
        with([](FuzzStep& s) { s.length = 1; });
        with([](FuzzStep& s) { s.length = std::max(1, s.length / 2); });
        break;
    default: break;
    }
    return forms;
}

FuzzSequence SequenceShrinker::relettered(const FuzzSequence& sequence) {
    std::map<int, int> letters;
    FuzzSequence renamed = sequence;
    for (FuzzStep& step : renamed.steps) {
        if (!namesInstance(step.kind)) {
            continue;
        }
        const auto [place, added] = letters.try_emplace(step.instance, static_cast<int>(letters.size()));
        step.instance = place->second;
    }
    return renamed;
}

SequenceShrinker::Shrunk SequenceShrinker::shrink(const FuzzSequence& failing, const FuzzFinding& found,
                                                  const Trial& trial, const Budget& budget) {
    Attempts attempts(found, trial, budget);
    Shrunk shrunk{failing, found, false, 0};
    // A failure that depends on timing (a second thread's creations racing
    // the main thread's next step, say) may miss one play alone and come the
    // next: it is given a few before it is kept unshrunk.
    std::optional<FuzzFinding> again;
    for (int play = 0; play < confirmingPlays && !again; ++play) {
        again = attempts.fails(failing);
    }
    if (!again) {
        shrunk.trials = attempts.count();
        return shrunk;
    }
    shrunk.reproduced = true;
    shrunk.finding = *again;
    // The steps after the failing one played no part (but for a failure
    // after the last step, which the ending of every instance makes).
    if (static_cast<std::size_t>(again->step) + 1 < failing.steps.size()) {
        FuzzSequence cut = failing;
        cut.steps.resize(static_cast<std::size_t>(again->step) + 1);
        if (std::optional<FuzzFinding> still = attempts.fails(cut)) {
            shrunk.sequence = cut;
            shrunk.finding = *still;
        }
    }
    bool changed = true;
    while (changed && !attempts.spent()) {
        changed = dropSteps(shrunk.sequence, shrunk.finding, attempts);
        changed = simplifySteps(shrunk.sequence, shrunk.finding, attempts) || changed;
        changed = laterFailures(shrunk.sequence, shrunk.finding, attempts) || changed;
    }
    const FuzzSequence renamed = relettered(shrunk.sequence);
    if (!(renamed == shrunk.sequence)) {
        if (std::optional<FuzzFinding> still = attempts.fails(renamed)) {
            shrunk.sequence = renamed;
            shrunk.finding = *still;
        }
    }
    shrunk.trials = attempts.count();
    return shrunk;
}

} // namespace zintrel::host
