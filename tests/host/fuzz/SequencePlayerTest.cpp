// The player in this process, on our library and on fixtures that break one
// rule each: every oracle that needs no child (a crash or a hang does) tells
// its fault at the step that makes it, and a sound library plays clean.

#include "host/fuzz/SequenceGenerator.h"
#include "host/fuzz/SequencePlayer.h"
#include "host/kit/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zintrel::host {
namespace {

constexpr int A = 0;
constexpr int B = 1;

std::string fixture(const std::string& name) {
    return std::string(ZINTREL_FIXTURE_DIRECTORY) + "/fixture-" + name + ZINTREL_LIBRARY_SUFFIX;
}

LoadedLibrary loaded(const std::string& path) {
    std::string error;
    std::optional<LoadedLibrary> library = LoadedLibrary::load(path, error);
    if (!library) {
        ADD_FAILURE() << path << ": " << error;
        std::abort();
    }
    return std::move(*library);
}

TEST(SequencePlayerTest, OurLibraryPlaysGeneratedSequencesClean) {
    const LoadedLibrary library = loaded(ZINTREL_LIBRARY_PATH);
    KitHost host(library);
    JournalWords words;
    SequencePlayer player(host, 0, words);
    const std::vector<StepPin> pins = player.guiPins();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_TRUE(pins[0].holdsFloat);
    EXPECT_FALSE(pins[1].holdsFloat);
    const SequenceGenerator generator(2027);
    std::int64_t actions = 0;
    for (int number = 0; number < 400; ++number) {
        const FuzzSequence sequence = generator.sequence(static_cast<std::uint64_t>(number));
        const SequencePlayer::Played played = player.play(sequence);
        ASSERT_FALSE(played.finding.has_value())
            << "sequence " << number << ": " << played.finding->text << " at step " << played.finding->step;
        EXPECT_GE(played.actions, static_cast<std::int64_t>(sequence.steps.size()));
        actions += played.actions;
    }
    EXPECT_GT(actions, 400);
}

TEST(SequencePlayerTest, StepsForInstancesNotAliveDoNothing) {
    const LoadedLibrary library = loaded(ZINTREL_LIBRARY_PATH);
    KitHost host(library);
    JournalWords words;
    SequencePlayer player(host, 0, words);
    FuzzSequence sequence;
    sequence.steps = {{.kind = StepKind::end, .instance = A},
                      {.kind = StepKind::pinChange, .instance = B, .text = TextShape::oneItem},
                      {.kind = StepKind::makeProcessing, .instance = A},
                      {.kind = StepKind::pinChange, .instance = A, .text = TextShape::oneItem},
                      {.kind = StepKind::end, .instance = A},
                      {.kind = StepKind::open, .instance = A}};
    std::vector<int> told;
    const SequencePlayer::Played played = player.play(sequence, [&told](int step) { told.push_back(step); });
    EXPECT_FALSE(played.finding.has_value());
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// A fixture, the steps that make its fault show, and what the player tells.
struct FaultCase {
    const char* fixture;
    std::vector<FuzzStep> steps;
    FindingKind kind;
    int step;
    const char* words;
};

class SequencePlayerFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(SequencePlayerFaultTest, TellsTheFaultAtItsStep) {
    const FaultCase& tested = GetParam();
    const LoadedLibrary library = loaded(fixture(tested.fixture));
    KitHost host(library);
    JournalWords words;
    SequencePlayer player(host, 0, words);
    const SequencePlayer::Played played = player.play(FuzzSequence{tested.steps});
    ASSERT_TRUE(played.finding.has_value());
    EXPECT_EQ(findingKindName(played.finding->kind), std::string(findingKindName(tested.kind)));
    EXPECT_EQ(played.finding->step, tested.step);
    EXPECT_EQ(played.finding->action, stepKindName(tested.steps[static_cast<std::size_t>(tested.step)].kind));
    EXPECT_NE(played.finding->text.find(tested.words), std::string::npos) << played.finding->text;
    // Without its last step, the sequence plays clean: the step is the cause.
    FuzzSequence shorter{tested.steps};
    shorter.steps.pop_back();
    EXPECT_FALSE(player.play(shorter).finding.has_value());
}

const FuzzStep pinChange{.kind = StepKind::pinChange, .instance = A, .pin = 1, .text = TextShape::items, .length = 7};

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases = {
        FaultCase{"request-names-latest-record",
                  {{.kind = StepKind::makeGui, .instance = A},
                   {.kind = StepKind::makeGui, .instance = B},
                   {.kind = StepKind::end, .instance = B},
                   pinChange},
                  FindingKind::contract,
                  3,
                  "ended"},
        FaultCase{"closing-breaks-others",
                  {{.kind = StepKind::makeProcessing, .instance = A},
                   {.kind = StepKind::makeProcessing, .instance = B},
                   {.kind = StepKind::end, .instance = A},
                   {.kind = StepKind::open, .instance = B}},
                  FindingKind::answer,
                  3,
                  "open answered 1 (expected 0)"},
#if !defined(_WIN32)
        // On Windows the exception cannot leave a DLL with its own C++
        // runtime for the program's: the process ends through std::terminate,
        // which only a child tells (the fuzz command's tests show it).
        FaultCase{
            "escaping-exception",
            {{.kind = StepKind::makeGui, .instance = A}, {.kind = StepKind::guiOpcode, .instance = A, .length = 100}},
            FindingKind::exception,
            1,
            "let an exception out"},
#endif
        FaultCase{"endless-report-back",
                  {{.kind = StepKind::makeGui, .instance = A}, {.kind = StepKind::reportBack, .on = true}, pinChange},
                  FindingKind::nesting,
                  2,
                  "recurses without bound"},
        FaultCase{"reads-undeclared-pin",
                  {{.kind = StepKind::makeGui, .instance = A}, pinChange},
                  FindingKind::contract,
                  1,
                  "request 14 (index 2"}
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SequencePlayerFaultTest, testing::ValuesIn(faultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.fixture;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace zintrel::host
