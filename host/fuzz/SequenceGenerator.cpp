#include "host/fuzz/SequenceGenerator.h"

#include "host/fuzz/PortableRandom.h"

#include <algorithm>
#include <vector>

namespace zintrel::host {

namespace {

struct Alive {
    int letter;
    bool gui;
};

// The text lengths a pin change draws from: the small ones, those about a
// stack buffer's size and far beyond.
// GUI opcodes outside the dispatcher's table, which do nothing and answer 0.
constexpr std::int32_t unknownGuiOpcodes[] = {13, 14, 15, 100, 255, 256, -1, -2};

// The opcodes of the GUI dispatcher's table a host sends but for close (1)
// and a pin change (7), which steps of their own send.
constexpr std::int32_t tableGuiOpcodes[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

// The statuses a status event gives: 1 is the one the instance sees only
// while it is told.
constexpr std::int32_t pinStatuses[] = {0, 1, 2, 3};

constexpr std::int32_t textLengths[] = {0, 1, 2, 3, 7, 31, 100, 1000, 4095, 4096, 8191, 8192, 9000, 40000, 100000};

FuzzStep drawnParameters(FuzzStep step, PortableRandom& random) {
    step.bits = static_cast<std::uint32_t>(random.next());
    switch (step.kind) {
    case StepKind::open: step.count = static_cast<PinCountForm>(random.below(6)); break;
    case StepKind::guiOpcode: step.length = unknownGuiOpcodes[random.below(std::size(unknownGuiOpcodes))]; break;
    case StepKind::moduleProperties: step.length = static_cast<std::int32_t>(random.below(4)); break;
    case StepKind::reportBack: step.on = random.chance(2, 3); break;
    case StepKind::textAnswer:
        step.answer = static_cast<TextCountAnswer>(random.below(6));
        step.length = step.answer == TextCountAnswer::fixed ? static_cast<std::int32_t>(1 + random.below(64)) : 0;
        break;
    case StepKind::guiTableOpcode: step.length = tableGuiOpcodes[random.below(std::size(tableGuiOpcodes))]; break;
    case StepKind::statusEvent:
        step.pin = static_cast<int>(random.below(16));
        step.length = pinStatuses[random.below(std::size(pinStatuses))];
        break;
    case StepKind::allocationFailure:
        step.length = static_cast<std::int32_t>(random.between(1, 16));
        step.on = random.chance(1, 2);
        break;
    case StepKind::threadCreations:
        step.length = static_cast<std::int32_t>(random.between(1, 8));
        step.on = random.chance(1, 2);
        break;
    case StepKind::pinChange:
        step.pin = static_cast<int>(random.below(4));
        step.value = static_cast<ValueForm>(random.below(9));
        step.text = static_cast<TextShape>(random.below(8));
        step.length = textLengths[random.below(std::size(textLengths))];
        break;
    default: break;
    }
    return step;
}

} // namespace

FuzzSequence SequenceGenerator::sequence(std::uint64_t number) const {
    PortableRandom random(PortableRandom::derived(seed, number));
    // The swarm: each kind on with an even chance, and a way to make an
    // instance always.
    std::array<std::uint32_t, stepKindCount> enabled{};
    for (int kind = 0; kind < stepKindCount; ++kind) {
        enabled[kind] = random.chance(1, 2) ? weights[kind] : 0;
    }
    if (enabled[static_cast<int>(StepKind::makeProcessing)] == 0 && enabled[static_cast<int>(StepKind::makeGui)] == 0) {
        enabled[static_cast<int>(random.chance(1, 2) ? StepKind::makeGui : StepKind::makeProcessing)] =
            weights[static_cast<int>(StepKind::makeGui)] + 1;
    }
    std::uint32_t total = 0;
    for (const std::uint32_t weight : enabled) {
        total += weight;
    }
    const auto length = static_cast<int>(random.between(1, mostSteps));
    FuzzSequence made;
    std::vector<Alive> alive;
    int letters = 0;
    // A draw that fits nothing alive is drawn again, a bounded number of
    // times: a swarm may leave nothing that fits (six GUI instances alive,
    // ends off, only opens on).
    for (int draws = 0; static_cast<int>(made.steps.size()) < length && draws < 20 * mostSteps; ++draws) {
        std::uint32_t pick = random.below(total);
        int kind = 0;
        while (pick >= enabled[kind]) {
            pick -= enabled[kind];
            ++kind;
        }
        FuzzStep step = drawnParameters(FuzzStep{.kind = static_cast<StepKind>(kind)}, random);
        const bool needsGui = step.kind == StepKind::pinChange || step.kind == StepKind::guiOpcode ||
                              step.kind == StepKind::guiTableOpcode;
        const bool needsProcessing = step.kind == StepKind::open || step.kind == StepKind::sampleRate ||
                                     step.kind == StepKind::blockSize || step.kind == StepKind::declarationWalk ||
                                     step.kind == StepKind::functionInfo || step.kind == StepKind::statusEvent ||
                                     step.kind == StepKind::postedCalls;
        if (step.kind == StepKind::makeProcessing || step.kind == StepKind::makeGui) {
            if (static_cast<int>(alive.size()) >= mostAlive) {
                continue;
            }
            step.instance = letters++;
            alive.push_back({step.instance, step.kind == StepKind::makeGui});
        } else if (step.kind == StepKind::end || needsGui || needsProcessing) {
            std::vector<int> fitting;
            for (std::size_t at = 0; at < alive.size(); ++at) {
                if (step.kind == StepKind::end || alive[at].gui == needsGui) {
                    fitting.push_back(static_cast<int>(at));
                }
            }
            if (fitting.empty()) {
                continue; // nothing alive that the step fits: draw another
            }
            const int at = fitting[random.below(static_cast<std::uint32_t>(fitting.size()))];
            step.instance = alive[static_cast<std::size_t>(at)].letter;
            if (step.kind == StepKind::end) {
                alive.erase(alive.begin() + at);
            }
        }
        made.steps.push_back(step);
    }
    return made;
}

} // namespace zintrel::host
