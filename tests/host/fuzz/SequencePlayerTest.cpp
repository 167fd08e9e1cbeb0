// The player in this process, on our library and on fixtures that break one
// rule each: every oracle that needs no child (a crash or a hang does) tells
// its fault at the step that makes it, and a sound library plays clean.

#include "host/fuzz/SequenceGenerator.h"
#include "host/fuzz/SequencePlayer.h"
#include "host/kit/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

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

FuzzStep pinChangeOf(int instance) {
    return {.kind = StepKind::pinChange, .instance = instance, .pin = 1, .text = TextShape::items, .length = 7};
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

// A second thread's creations: made and ended with a host of that thread's
// own while the main thread plays the next step, and waited for before the
// one after it; without a way to make that host, the step does nothing.
TEST(SequencePlayerTest, CreationsOnASecondThreadRunWhileTheNextStepPlays) {
    const LoadedLibrary library = loaded(ZINTREL_LIBRARY_PATH);
    KitHost host(library);
    JournalWords words;
    std::vector<std::thread::id> threads;
    std::int64_t made = 0;
    SequencePlayer player(host, 0, words, nullptr, [&](const std::function<void(KitHost&)>& work) {
        KitHost own(library);
        own.setLogging(true);
        threads.push_back(std::this_thread::get_id());
        work(own);
        made += std::count_if(own.log().begin(), own.log().end(), [](const LogEntry& entry) {
            return entry.kind == LogKind::callReturn && entry.call == HostCallKind::makeModule &&
                   entry.record != nullptr;
        });
    });
    FuzzSequence sequence;
    sequence.steps = {{.kind = StepKind::makeGui, .instance = A},
                      {.kind = StepKind::threadCreations, .length = 5, .on = true},
                      pinChangeOf(A),
                      {.kind = StepKind::threadCreations, .length = 3, .on = false}};
    const SequencePlayer::Played played = player.play(sequence);
    EXPECT_FALSE(played.finding.has_value()) << played.finding->text;
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(made, 8);

    KitHost alone(library);
    SequencePlayer without(alone, 0, words);
    EXPECT_FALSE(without.play(sequence).finding.has_value());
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
        // Opcode 11, which no check sends, writes into the record's hostData.
        FaultCase{"gui-opcode-rewrites-host-data",
                  {{.kind = StepKind::makeGui, .instance = A},
                   {.kind = StepKind::guiTableOpcode, .instance = A, .length = 12},
                   {.kind = StepKind::guiTableOpcode, .instance = A, .length = 11}},
                  FindingKind::record,
                  2,
                  "the GUI record of A: hostData (expected 0x00000000, got 0x00000001)"},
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
