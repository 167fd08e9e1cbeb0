// The generator: the same seed gives the same sequences on every run and
// every target, each sequence is legal as made, and the swarm varies the mix.

#include "host/fuzz/SequenceGenerator.h"
#include "host/fuzz/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zintrel::host {
namespace {

// The action log of sequences 0 to count - 1: each step in its reproducer
// form and, with `words`, in words, one a line.
std::string actionLog(std::uint64_t seed, int count, bool words = true) {
    const SequenceGenerator generator(seed);
    std::string log;
    for (int number = 0; number < count; ++number) {
        // The loop binds to the data member `steps`, which keeps a sequence returned by value
        // alive until the loop ends; an accessor returning a reference would not do so before
        // C++23.
        for (const FuzzStep& step : generator.sequence(static_cast<std::uint64_t>(number)).steps) {
            log += (words ? describeStep(step) + " " : "") + nlohmann::json(step).dump() + "\n";
        }
        // The separator marks where each sequence ends, so a step that moves from the end of one
        // sequence to the start of the next still changes the log.
        log += "--\n";
    }
    return log;
}

TEST(SequenceGeneratorTest, TheSameSeedGivesTheSameActionLogTwice) {
    const std::string first = actionLog(42, 300);
    const std::string second = actionLog(42, 300);
    EXPECT_EQ(first, second);
    // Without a second seed, a generator that ignored its seed would pass the check above.
    EXPECT_NE(first, actionLog(43, 300));
}

TEST(SequenceGeneratorTest, TheLogIsTheSameOnEveryTarget) {
    // Taken on Linux i386; the Windows build under wine must make the very
    // same sequences, as must any compiler and standard library. The steps'
    // reproducer form alone: their words may be put better.
    const std::string log = actionLog(7, 200, false);
    // The digest covers every byte of the log, line ends and `--` separators included. Changing
    // the seed, the count, the layout in `actionLog` or a step's JSON form therefore needs a new
    // digest, while rewording `describeStep` does not.
    EXPECT_EQ(Sha256::of(std::span(reinterpret_cast<const unsigned char*>(log.data()), log.size())),
              "253e0b1858270783c50490985fda4d460fcfaff53a8af07d63bb681f407e5b26");
}

TEST(SequenceGeneratorTest, ASequenceIsMadeFromItsNumberAlone) {
    const SequenceGenerator generator(99);
    // Sequence 1234 is made first on a fresh generator, then again after fifty others. State
    // carried from one call to the next, such as a shared random stream, would make the two
    // differ.
    const FuzzSequence later = generator.sequence(1234);
    for (int number = 0; number < 50; ++number) {
        generator.sequence(static_cast<std::uint64_t>(number));
    }
    EXPECT_EQ(generator.sequence(1234), later);
    EXPECT_FALSE(generator.sequence(1234) == generator.sequence(1235));
}

// Replays each sequence against a small model of which instances live and on which side. For
// example, making GUI instance 0 sets its entry to 2, a pin change on it passes, and ending it
// sets -1; a later pin change then fails because -1 is not 2.
TEST(SequenceGeneratorTest, StepsNameLiveInstancesOfTheirSide) {
    const SequenceGenerator generator(5);
    for (int number = 0; number < 2000; ++number) {
        const FuzzSequence sequence = generator.sequence(static_cast<std::uint64_t>(number));
        ASSERT_FALSE(sequence.steps.empty());
        ASSERT_LE(sequence.steps.size(), static_cast<std::size_t>(SequenceGenerator::mostSteps));
        std::vector<int> sides; // per letter: 0 never made, 1 processing, 2 GUI, -1 ended
        int alive = 0;
        for (const FuzzStep& step : sequence.steps) {
            // New entries start at 0, never made, so a step that names a letter before its
            // creation fails the checks below instead of reading past the vector.
            if (step.instance >= static_cast<int>(sides.size())) {
                sides.resize(static_cast<std::size_t>(step.instance) + 1, 0);
            }
            // Taken only after the resize, which may move the elements and would leave an earlier
            // reference dangling.
            int& side = sides[static_cast<std::size_t>(step.instance)];
            switch (step.kind) {
            case StepKind::makeProcessing:
            case StepKind::makeGui:
                // An ended instance stays at -1, so this also refuses to give its letter to a new
                // one.
                ASSERT_EQ(side, 0) << "a letter is made once: " << describeStep(step);
                side = step.kind == StepKind::makeGui ? 2 : 1;
                ++alive;
                ASSERT_LE(alive, SequenceGenerator::mostAlive);
                break;
            case StepKind::end:
                // Accepts either side, 1 or 2, but neither a letter never made nor one already
                // ended, so no instance ends twice.
                ASSERT_GT(side, 0) << describeStep(step);
                side = -1;
                --alive;
                break;
            case StepKind::pinChange:
            case StepKind::guiOpcode: ASSERT_EQ(side, 2) << describeStep(step); break;
            case StepKind::open:
            case StepKind::sampleRate:
            case StepKind::blockSize:
            case StepKind::declarationWalk:
            case StepKind::functionInfo: ASSERT_EQ(side, 1) << describeStep(step); break;
            // The remaining kinds pass without a check of their instance or its side.
            default: break;
            }
        }
    }
}

TEST(SequenceGeneratorTest, EachSequenceEnablesSomeKindsAndTheRunUsesAll) {
    const SequenceGenerator generator(11);
    std::set<StepKind> seen;
    int sequencesMissingPinChanges = 0;
    int sequencesWithPinChanges = 0;
    for (int number = 0; number < 2000; ++number) {
        const FuzzSequence sequence = generator.sequence(static_cast<std::uint64_t>(number));
        bool changes = false;
        for (const FuzzStep& step : sequence.steps) {
            seen.insert(step.kind);
            changes = changes || step.kind == StepKind::pinChange;
        }
        // Long sequences only: a short one may miss a kind by chance.
        if (sequence.steps.size() >= 40) {
            // Both operands are `int` variables, so the conditional yields the chosen counter
            // itself and the increment lands on it.
            ++(changes ? sequencesWithPinChanges : sequencesMissingPinChanges);
        }
    }
    // The set holds each kind once, so the sizes match only if the 2000 sequences together use as
    // many distinct kinds as `stepKindCount` says.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(stepKindCount));
    EXPECT_GT(sequencesMissingPinChanges, 0) << "the swarm leaves the heaviest kind out of some sequences";
    EXPECT_GT(sequencesWithPinChanges, 0);
}

TEST(SequenceGeneratorTest, StepsGoThroughTheirReproducerFormUnchanged) {
    const SequenceGenerator generator(3);
    for (int number = 0; number < 200; ++number) {
        const FuzzSequence sequence = generator.sequence(static_cast<std::uint64_t>(number));
        // Goes through the dumped text and not just the JSON object, so writing and parsing are
        // tested as well.
        const FuzzSequence read = sequenceFrom(nlohmann::json::parse(sequenceJson(sequence).dump()));
        // Stops the test on a mismatch, because the loop below uses one index for both vectors.
        ASSERT_EQ(read.steps.size(), sequence.steps.size());
        for (std::size_t at = 0; at < read.steps.size(); ++at) {
            // What a step's form leaves out plays no part in it.
            EXPECT_EQ(describeStep(read.steps[at]), describeStep(sequence.steps[at]));
            EXPECT_EQ(nlohmann::json(read.steps[at]), nlohmann::json(sequence.steps[at]));
        }
    }
    // An unknown kind must throw rather than turn into some default step; the next line asks the
    // same of an instance given as a string instead of a number.
    EXPECT_THROW(sequenceFrom(nlohmann::json::parse(R"([{"do": "dance"}])")), nlohmann::json::exception);
    EXPECT_THROW(sequenceFrom(nlohmann::json::parse(R"([{"do": "end", "instance": "7"}])")), nlohmann::json::exception);
}

TEST(FuzzStepTest, SaysWhatItDoes) {
    const std::vector<StepPin> pins = {{0, true}, {1, false}};
    struct Case {
        FuzzStep step;
        std::string words;
    };
    // The expected words fix how numbers are shown. Instance 27 is B1, since 27 = 26 + 1 is the
    // second letter on its second round, and pin 2 is told as pin 0, since only two pins are given
    // and 2 modulo 2 is 0.
    const Case cases[] = {
        {{.kind = StepKind::makeGui, .instance = 0}, "make GUI instance A"},
        {{.kind = StepKind::end, .instance = 27}, "end B1"},
        {{.kind = StepKind::pinChange,
          .instance = 0,
          .pin = 1,
          .value = ValueForm::one,
          .text = TextShape::longList,
          .length = 40000},
         "change pin 1 of A to 1 with a 40 000-character list text"},
        {{.kind = StepKind::pinChange, .instance = 1, .pin = 2, .value = ValueForm::minusOne},
         "change pin 0 of B to -1"},
        {{.kind = StepKind::open, .instance = 2, .count = PinCountForm::largest},
         "open C with a pin count of 2 147 483 647"},
        {{.kind = StepKind::textAnswer, .answer = TextCountAnswer::negative}, "answer request 17 with -1"},
    };
    for (const Case& tested : cases) {
        EXPECT_EQ(describeStep(tested.step, pins), tested.words);
    }
}

TEST(FuzzStepTest, TextsHaveTheirShapeAndLength) {
    for (const std::int32_t length : {1, 100, 8192, 100000}) {
        for (const TextShape shape :
             {TextShape::commasOnly, TextShape::nonAscii, TextShape::items, TextShape::longList}) {
            const FuzzStep step{.kind = StepKind::pinChange, .text = shape, .length = length, .bits = 77};
            const std::u16string text = stepText(step);
            // The size of a `std::u16string` counts UTF-16 code units, so `length` is measured in
            // those and not in characters.
            EXPECT_EQ(text.size(), static_cast<std::size_t>(length)) << static_cast<int>(shape);
            // The same step must give the same text each time, or a reproducer would not replay
            // what was found.
            EXPECT_EQ(text, stepText(step));
            if (shape == TextShape::commasOnly) {
                EXPECT_EQ(text.find_first_not_of(u','), std::u16string::npos);
            }
            // Shorter texts are exempt, as a single unit may happen to be ASCII.
            if (shape == TextShape::nonAscii && length >= 100) {
                EXPECT_NE(std::find_if(text.begin(), text.end(), [](char16_t c) { return c > 0x7F; }), text.end());
            }
        }
    }
}

} // namespace
} // namespace zintrel::host
