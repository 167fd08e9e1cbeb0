// The shrinker on synthetic failures: it keeps the failure's kind and call,
// drops what plays no part and simplifies what is left, and keeps the
// sequence whole when the failure does not come back.

#include "host/fuzz/SequenceGenerator.h"
#include "host/fuzz/SequenceShrinker.h"

#include <gtest/gtest.h>

#include <map>

namespace zintrel::host {
namespace {

constexpr int A = 0;
constexpr int B = 1;

FuzzStep make(int instance) { return {.kind = StepKind::makeGui, .instance = instance}; }
FuzzStep change(int instance, std::int32_t length, TextShape shape = TextShape::items) {
    return {.kind = StepKind::pinChange,
            .instance = instance,
            .pin = 1,
            .value = ValueForm::random,
            .text = shape,
            .length = length,
            .bits = 12345};
}

// A failure as a buffer kept between pin changes would make one: a crash at
// a pin change of an instance that had a text of 9 000 characters or more
// before, and now one of 100 or more (instances are alive from their make).
std::optional<FuzzFinding> keptBufferFailure(const FuzzSequence& sequence) {
    std::map<int, bool> made;
    std::map<int, bool> hadLong;
    for (std::size_t at = 0; at < sequence.steps.size(); ++at) {
        const FuzzStep& step = sequence.steps[at];
        if (step.kind == StepKind::makeGui) {
            made[step.instance] = true;
        }
        if (step.kind == StepKind::end) {
            made[step.instance] = false;
        }
        if (step.kind == StepKind::pinChange && made[step.instance] && step.text != TextShape::none) {
            if (hadLong[step.instance] && step.length >= 100) {
                return FuzzFinding{FindingKind::crash, static_cast<int>(at), "pinChange", "signal 11"};
            }
            hadLong[step.instance] = hadLong[step.instance] || step.length >= 9000;
        }
    }
    return std::nullopt;
}

FuzzSequence noisySequence() {
    FuzzSequence sequence;
    sequence.steps = {make(A),
                      {.kind = StepKind::makeProcessing, .instance = B},
                      {.kind = StepKind::open, .instance = B, .bits = 9, .count = PinCountForm::more},
                      change(A, 7),
                      {.kind = StepKind::reportBack, .on = true},
                      change(A, 40000, TextShape::nonAscii),
                      {.kind = StepKind::textAnswer, .answer = TextCountAnswer::huge},
                      {.kind = StepKind::end, .instance = B},
                      change(A, 3),
                      change(A, 8192),
                      {.kind = StepKind::moduleProperties, .length = 2},
                      change(A, 100000),
                      change(A, 31)};
    return sequence;
}

TEST(SequenceShrinkerTest, ShrinksToTheStepsThatCauseTheFailure) {
    const FuzzSequence failing = noisySequence();
    const std::optional<FuzzFinding> found = keptBufferFailure(failing);
    ASSERT_TRUE(found.has_value());
    const SequenceShrinker::Shrunk shrunk = SequenceShrinker::shrink(failing, *found, &keptBufferFailure);
    ASSERT_TRUE(shrunk.reproduced);
    ASSERT_EQ(shrunk.sequence.steps.size(), 3u) << sequenceJson(shrunk.sequence).dump();
    EXPECT_EQ(shrunk.sequence.steps[0], make(A));
    EXPECT_EQ(shrunk.sequence.steps[1].kind, StepKind::pinChange);
    EXPECT_EQ(shrunk.sequence.steps[2].kind, StepKind::pinChange);
    // Shorter and plainer: a long plain list, then a short one, and none of
    // the drawn values.
    EXPECT_GE(shrunk.sequence.steps[1].length, 9000);
    EXPECT_LT(shrunk.sequence.steps[1].length, 40000);
    EXPECT_EQ(shrunk.sequence.steps[1].text, TextShape::longList);
    EXPECT_GE(shrunk.sequence.steps[2].length, 100);
    EXPECT_LT(shrunk.sequence.steps[2].length, 200);
    EXPECT_EQ(shrunk.sequence.steps[2].value, ValueForm::zero);
    EXPECT_EQ(shrunk.sequence.steps[2].bits, 0u);
    EXPECT_EQ(shrunk.finding.step, 2);
    EXPECT_TRUE(shrunk.finding.sameFailure(*found));
    EXPECT_TRUE(keptBufferFailure(shrunk.sequence).has_value());
}

TEST(SequenceShrinkerTest, KeepsTheFailuresKindAndCall) {
    // Dropping the long text turns the crash into a leak at the end: not the
    // same failure, so the long text stays.
    const SequenceShrinker::Trial trial = [](const FuzzSequence& sequence) -> std::optional<FuzzFinding> {
        if (std::optional<FuzzFinding> crash = keptBufferFailure(sequence)) {
            return crash;
        }
        return FuzzFinding{FindingKind::leak, static_cast<int>(sequence.steps.size()), afterLastStep, "1 block"};
    };
    const FuzzSequence failing = noisySequence();
    const SequenceShrinker::Shrunk shrunk = SequenceShrinker::shrink(failing, *keptBufferFailure(failing), trial);
    EXPECT_EQ(shrunk.finding.kind, FindingKind::crash);
    EXPECT_EQ(shrunk.sequence.steps.size(), 3u);
}

TEST(SequenceShrinkerTest, KeepsTheSequenceWholeWhenTheFailureDoesNotComeBack) {
    // A fault that depends on timing: it came once, while fuzzing, and never
    // again when played alone.
    int plays = 0;
    const SequenceShrinker::Trial trial = [&plays](const FuzzSequence&) -> std::optional<FuzzFinding> {
        ++plays;
        return std::nullopt;
    };
    const FuzzSequence failing = noisySequence();
    const FuzzFinding found{FindingKind::crash, 11, "pinChange", "signal 11"};
    const SequenceShrinker::Shrunk shrunk = SequenceShrinker::shrink(failing, found, trial);
    EXPECT_FALSE(shrunk.reproduced);
    EXPECT_EQ(shrunk.sequence, failing);
    EXPECT_EQ(shrunk.finding.text, "signal 11");
    EXPECT_EQ(plays, SequenceShrinker::confirmingPlays);
}

TEST(SequenceShrinkerTest, ShrinksAFailureThatMissesAPlayAndComesTheNext) {
    // A race the failure wins most of the time: the first play alone misses.
    int plays = 0;
    const SequenceShrinker::Trial trial = [&plays](const FuzzSequence& sequence) -> std::optional<FuzzFinding> {
        return ++plays == 1 ? std::nullopt : keptBufferFailure(sequence);
    };
    const FuzzSequence failing = noisySequence();
    const SequenceShrinker::Shrunk shrunk = SequenceShrinker::shrink(failing, *keptBufferFailure(failing), trial);
    EXPECT_TRUE(shrunk.reproduced);
    EXPECT_LT(shrunk.sequence.steps.size(), failing.steps.size());
}

TEST(SequenceShrinkerTest, StaysWithinItsBudget) {
    int plays = 0;
    const SequenceShrinker::Trial trial = [&plays](const FuzzSequence& sequence) {
        ++plays;
        return keptBufferFailure(sequence);
    };
    const FuzzSequence failing = noisySequence();
    const SequenceShrinker::Shrunk shrunk =
        SequenceShrinker::shrink(failing, *keptBufferFailure(failing), trial, {.trials = 5});
    EXPECT_TRUE(shrunk.reproduced);
    EXPECT_EQ(plays, 5);
    EXPECT_EQ(shrunk.trials, 5);
    EXPECT_TRUE(keptBufferFailure(shrunk.sequence).has_value());
}

TEST(SequenceShrinkerTest, LettersInstancesAnewInTheOrderNamed) {
    FuzzSequence sequence;
    sequence.steps = {make(4),
                      {.kind = StepKind::makeProcessing, .instance = 2},
                      change(4, 10),
                      {.kind = StepKind::end, .instance = 2}};
    const FuzzSequence renamed = SequenceShrinker::relettered(sequence);
    EXPECT_EQ(renamed.steps[0].instance, 0);
    EXPECT_EQ(renamed.steps[1].instance, 1);
    EXPECT_EQ(renamed.steps[2].instance, 0);
    EXPECT_EQ(renamed.steps[3].instance, 1);
}

// A failure as a pin change that writes into a block it did not get makes
// one: every make and every pin change takes one allocation, and the pin
// change whose allocation fails crashes.
std::optional<FuzzFinding> failedAllocationCrash(const FuzzSequence& sequence) {
    std::map<int, bool> made;
    std::int64_t failing = 0; // the allocation from now that fails; 0 for none
    bool lasting = false;
    const auto allocationFails = [&] {
        const bool fails = failing == 1;
        failing = failing > 1 ? failing - 1 : (lasting ? failing : 0);
        return fails;
    };
    for (std::size_t at = 0; at < sequence.steps.size(); ++at) {
        const FuzzStep& step = sequence.steps[at];
        if (step.kind == StepKind::allocationFailure) {
            failing = step.length;
            lasting = step.on;
        }
        if (step.kind == StepKind::makeGui) {
            made[step.instance] = !allocationFails();
        }
        if (step.kind == StepKind::pinChange && made[step.instance] && allocationFails()) {
            return FuzzFinding{FindingKind::crash, static_cast<int>(at), "pinChange", "signal 11"};
        }
    }
    return std::nullopt;
}

TEST(SequenceShrinkerTest, ArmsAnAllocationFailureOnceAndJustBeforeTheCallItBreaks) {
    FuzzSequence failing;
    failing.steps = {{.kind = StepKind::allocationFailure, .length = 4, .on = true},
                     make(A),
                     make(B),
                     {.kind = StepKind::threadCreations, .length = 6, .on = true},
                     change(B, 3),
                     change(A, 3),
                     {.kind = StepKind::end, .instance = B}};
    const std::optional<FuzzFinding> found = failedAllocationCrash(failing);
    ASSERT_TRUE(found.has_value());
    const SequenceShrinker::Shrunk shrunk = SequenceShrinker::shrink(failing, *found, failedAllocationCrash);
    ASSERT_TRUE(shrunk.reproduced);
    const FuzzSequence expected{
        {make(A), {.kind = StepKind::allocationFailure, .length = 1}, {.kind = StepKind::pinChange, .instance = A}}};
    EXPECT_EQ(sequenceJson(shrunk.sequence).dump(), sequenceJson(expected).dump());
}

} // namespace
} // namespace zintrel::host
