#pragma once

#include "host/fuzz/FuzzStep.h"

#include <array>
#include <cstdint>

namespace zintrel::host {

// Makes the fuzz mode's sequences of host actions, each from the run's seed
// and its number alone, so that every machine plays the same ones.
//
// Each action kind has a weight; each sequence enables a random subset of
// the kinds (swarm testing: a sequence without pin changes goes deeper into
// opens and ends, one without ends keeps many instances alive), and always a
// way to make an instance. Steps name instances that are alive and of the
// side they need when made, so that a sequence is legal as generated; up to
// `mostAlive` instances live at once, ended in any order, and what is still
// alive at the end is ended by the player in the order made.
class SequenceGenerator {
public:
    static constexpr int mostAlive = 6;
    static constexpr int mostSteps = 48;
    static constexpr std::array<std::uint32_t, stepKindCount> defaultWeights = {
        6,  // makeProcessing
        8,  // makeGui
        5,  // end
        6,  // open
        2,  // sampleRate
        2,  // blockSize
        2,  // declarationWalk
        1,  // functionInfo
        1,  // moduleProperties
        20, // pinChange
        3,  // reportBack
        4,  // textAnswer
        1,  // guiOpcode
        3,  // statusEvent
        2,  // postedCalls
        3,  // guiTableOpcode
        1,  // allocationFailure
        1,  // threadCreations
    };

    explicit SequenceGenerator(std::uint64_t runSeed,
                               std::array<std::uint32_t, stepKindCount> weights = defaultWeights) noexcept
        : seed(runSeed), weights(weights) {}

    // Sequence `number` of the run.
    FuzzSequence sequence(std::uint64_t number) const;

private:
    std::uint64_t seed;
    std::array<std::uint32_t, stepKindCount> weights;
};

} // namespace zintrel::host
