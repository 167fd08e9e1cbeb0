// `zintrel-host fuzz` and `zintrel-host replay` as their users run them: no
// finding on our library and the sound fixtures, each broken fixture found
// with a fixed seed, shrunk to the steps that cause it and replayed from its
// reproducer, and the refusals of a command line or a file it cannot use.

#include "fixtures/SequenceBugs.h"
#include "host/HostRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <regex>

namespace zintrel::test {
namespace {

// A folder of the test's own for reproducers, removed with it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) : folder(temporaryFileOfThisProcess("fuzz-" + name)) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path() const { return folder.string(); }

private:
    std::filesystem::path folder;
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return nlohmann::json::parse(in, nullptr, false);
}

void writeJson(const std::string& path, const nlohmann::json& document) {
    std::ofstream(path, std::ios::binary) << document.dump(2);
}

struct SoundCase {
    std::string library;
    std::string module;
};

TEST(FuzzCommandTest, OurLibraryAndTheSoundFixturesGiveNoFinding) {
    const SoundCase cases[] = {{builtLibrary(), "0"},
                               {fixtureLibrary("sound"), "0"},
                               {fixtureLibrary("no-gui-pins"), "0"},
                               {fixtureLibrary("two-modules"), "0"},
                               {fixtureLibrary("two-modules"), "1"},
                               {fixtureLibrary("three-gui-pins"), "0"}};
    const std::regex summary(R"(^(\d+) sequences, (\d+) actions in [0-9.]+ s \((\d+) actions/s\); memory (.*)$)");
    for (const SoundCase& tested : cases) {
        const ProgramRun run = runHost(
            {"fuzz", tested.library, "--module", tested.module, "--seconds", "2", "--seed", "1", "--jobs", "2"});
        EXPECT_EQ(run.status, 0) << tested.library << "\n" << run.out << run.err;
        const std::vector<std::string> lines = run.outLines();
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_NE(lines[0].find("seed 1"), std::string::npos) << lines[0];
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[1], parts, summary)) << lines[1];
        EXPECT_GT(std::stoll(parts[1].str()), 10);
        EXPECT_GT(std::stoll(parts[2].str()), std::stoll(parts[1].str()));
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(parts[4].str(), "watched");
#endif
        EXPECT_EQ(lines[2], "nothing found");
    }
}

// A broken fixture, a seed that finds its fault, what it is found as, and
// the most steps the shrunk sequence may have (the shortest known, plus two).
struct BrokenCase {
    const char* fixture;
    const char* seed;
    const char* kind;
    std::size_t mostSteps;
    const char* words; // in the finding's text
    // The time a step may take: a hang is shrunk a trial at a time, each
    // taking this long.
    const char* timeout = "3";
};

// An exception that reaches a function that may not throw, or the edge of a
// library function: on Linux the child's terminate handler or the host tells
// it; on Windows it cannot leave the DLL's own C++ runtime, whose abort ends
// the child without an answer (a crash, as check tells it).
#if defined(_WIN32)
constexpr const char* terminatedKind = "CRASH";
constexpr const char* escapedKind = "CRASH";
#else
constexpr const char* terminatedKind = "TERMINATE";
constexpr const char* escapedKind = "EXCEPTION";
#endif

// What a crash's text holds: the fault's place where the child records it;
// under the sanitizers their report, which the library's last lines quote.
constexpr const char* crashWords = faultsRecorded ? accessViolation : "the library printed last";

class FuzzFindsTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(FuzzFindsTest, FindsShrinksAndReplays) {
    const BrokenCase& tested = GetParam();
    const ScratchFolder out(tested.fixture);
    const ProgramRun run = runHost({"fuzz", fixtureLibrary(tested.fixture), "--seed", tested.seed, "--seconds", "60",
                                    "--jobs", "2", "--timeout", tested.timeout, "--json", "--out", out.path()});
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    const nlohmann::ordered_json document = documentOf(run);
    ASSERT_EQ(document["findings"].size(), 1u) << run.out;
    const nlohmann::ordered_json& finding = document["findings"][0];
    EXPECT_EQ(finding["kind"], tested.kind) << run.out;
    EXPECT_TRUE(finding["reproduced"].get<bool>()) << run.out;
    EXPECT_GE(finding["steps"].size(), 1u);
    EXPECT_LE(finding["steps"].size(), tested.mostSteps) << finding["steps"].dump(1);
    EXPECT_NE(finding["text"].get<std::string>().find(tested.words), std::string::npos) << finding["text"];

    const std::string reproducer = finding["reproducer"];
    const nlohmann::json written = readJson(reproducer);
    ASSERT_TRUE(written.is_object()) << reproducer;
    EXPECT_EQ(written["format"], "zintrel-fuzz-reproducer");
    EXPECT_EQ(written["library"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(written["steps"].size(), finding["steps"].size());
    EXPECT_EQ(written["outcome"]["kind"], tested.kind);

    const ProgramRun replay = runHost({"replay", reproducer, "--timeout", tested.timeout});
    EXPECT_EQ(replay.status, 1) << replay.out << replay.err;
    EXPECT_NE(replay.out.find(std::string("reproduced: ") + tested.kind), std::string::npos) << replay.out;

    // The same steps on the fixture without its fault: a clean replay, and
    // the report says the library is not the one the reproducer names.
    nlohmann::json mended = written;
    mended["library"]["path"] = fixtureLibrary("sound");
    const std::string mendedPath = out.path() + "/mended.json";
    writeJson(mendedPath, mended);
    const ProgramRun clean = runHost({"replay", mendedPath});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("no failure: the steps play clean"), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find("the library has changed"), std::string::npos) << clean.out;
    // The same, the library given on the command line (a reproducer kept as
    // a test of a library built anew).
    const ProgramRun given = runHost({"replay", reproducer, "--library", fixtureLibrary("sound")});
    EXPECT_EQ(given.status, 0) << given.out << given.err;
    EXPECT_NE(given.out.find("the library has changed"), std::string::npos) << given.out;
}

// The fixtures whose bug only an order of host actions shows, which check
// passes: each found with a fixed seed, what its last step ends in, and a
// shrunk sequence at most two steps longer than the shortest known (the
// fuzz mode's steps name the host's answer to request 17 and its reporting
// back as steps of their own).
struct SequenceFinding {
    const char* fixture;
    const char* kind;
    const char* words;
};
constexpr SequenceFinding sequenceFindings[] = {
    {"seq-kept-text-block", "CRASH", crashWords},
#if !defined(__SANITIZE_ADDRESS__)
    {"seq-retry-block-dropped", "LEAK", "still allocated"},
#endif
    {"seq-reopen-fewer-pins", "CRASH", crashWords},         {"seq-stale-roster-seat", "CONTRACT", "ended"},
    {"seq-level-buffers-two-deep", "CRASH", crashWords},
};

std::vector<BrokenCase> brokenCases() {
    std::vector<BrokenCase> cases = {
        BrokenCase{"negative-count-crash", "3", "CRASH", 3, crashWords},
#if !defined(__SANITIZE_ADDRESS__)
        // The allocation watch is not there under the address sanitizer.
        BrokenCase{"leak-on-refused-text", "7", "LEAK", 3, "still allocated"},
        BrokenCase{"leak-per-instance", "7", "LEAK", 2, "still allocated"},
        // Memory runs out at a chosen allocation only where the watch is.
        BrokenCase{"crash-on-failed-allocation", "7", "CRASH", 3, crashWords},
#endif
        BrokenCase{"gui-opcode-rewrites-host-data", "7", "RECORD", 2, "hostData"},
        BrokenCase{"status-event-crash", "7", "CRASH", 3, crashWords},
        BrokenCase{"posted-call-crash", "7", "CRASH", 3, crashWords},
        BrokenCase{"table-sized-by-pin-count", "7", terminatedKind, 2, "terminate"},
        BrokenCase{"escaping-exception", "7", escapedKind, 3, "opcode outside the table"},
        BrokenCase{"closing-breaks-others", "7", "ANSWER", 5, "open answered 1"},
        // The latest record may be one the host ended or, made on a second
        // thread, one this host never handed out.
        BrokenCase{"request-names-latest-record", "7", "CONTRACT", 5, "got a request naming"},
        BrokenCase{"endless-report-back", "7", "NESTING", 4, "without bound"},
        BrokenCase{"hang-on-empty-text", "7", "TIMEOUT", 4, "did not end within 1 s", "1"}
    };
    for (const SequenceFinding& finding : sequenceFindings) {
        const auto bug = std::find_if(
            std::begin(fixture::sequenceBugs), std::end(fixture::sequenceBugs),
            [&](const fixture::SequenceBug& known) { return std::string(known.fixture) == finding.fixture; });
        // A fixture whose shortest sequence is not known allows no steps: its case fails.
        const std::size_t shortest = bug == std::end(fixture::sequenceBugs) ? 0 : bug->steps.size();
        cases.push_back({finding.fixture, "1", finding.kind, shortest == 0 ? 0 : shortest + 2, finding.words});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzFindsTest, testing::ValuesIn(brokenCases()),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                             std::string name = info.param.fixture;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(FuzzCommandTest, TheSummaryLinesAndTheReproducerAgree) {
    const ScratchFolder out("text");
    const ProgramRun run =
        runHost({"fuzz", fixtureLibrary("negative-count-crash"), "--seed", "3", "--jobs", "1", "--out", out.path()});
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = run.outLines();
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(^found CRASH in sequence \d+ \(\d+ steps\) at step \d+ \(pinChange\)$)")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(^shrunk to [1-3] steps? in \d+ trials:$)"))) << lines[3];
    // The steps in words, one a line, then the outcome and the file.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  1. make GUI instance A"), lines.end()) << run.out;
    EXPECT_NE(run.out.find("answer request 17 with -1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-> CRASH at step"), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nreproducer: .*zintrel-fuzz-3-\\d+\\.json"))) << run.out;
}

// A failure that depends on what the process did before (the fixture's 200th
// pin change crashes, which no one sequence reaches alone): the shrinker
// cannot keep it, the report says so, and the reproducer holds the sequence
// as generated, which replays clean.
TEST(FuzzCommandTest, KeepsTheUnshrunkSequenceOfAFailureThatDoesNotComeBack) {
    const ScratchFolder out("unshrunk");
    const ProgramRun run = runHost({"fuzz", fixtureLibrary("crash-after-many-pin-changes"), "--seed", "1", "--seconds",
                                    "30", "--jobs", "1", "--json", "--out", out.path()});
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    const nlohmann::ordered_json document = documentOf(run);
    ASSERT_EQ(document["findings"].size(), 1u) << run.out;
    const nlohmann::ordered_json& finding = document["findings"][0];
    EXPECT_EQ(finding["kind"], "CRASH") << run.out;
    EXPECT_FALSE(finding["reproduced"].get<bool>()) << run.out;
    EXPECT_EQ(finding["steps"].size(), finding["generatedSteps"].get<std::size_t>()) << run.out;
    const nlohmann::json written = readJson(finding["reproducer"]);
    ASSERT_TRUE(written.is_object()) << finding["reproducer"];
    EXPECT_FALSE(written["shrunk"].get<bool>()) << written.dump(1);
    EXPECT_EQ(written["steps"].size(), finding["steps"].size());
    const ProgramRun replay = runHost({"replay", finding["reproducer"], "--timeout", "3"});
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;

    const ProgramRun text = runHost({"fuzz", fixtureLibrary("crash-after-many-pin-changes"), "--seed", "1", "--seconds",
                                     "30", "--jobs", "1", "--out", out.path()});
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    EXPECT_NE(text.out.find("the failure did not come back when the sequence was played alone"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("the unshrunk sequence of"), std::string::npos) << text.out;
}

// Steps that race a second thread are played until the failure comes, up
// to ten times, each play a process of its own; others are played once. The
// fixture crashes in every third process that makes a GUI-side instance.
TEST(FuzzCommandTest, ReplaysStepsThatRaceASecondThreadUntilTheFailureComes) {
    const ScratchFolder out("racing");
    const std::string count = out.path() + "/count";
    const RunPlace place{"", {{"ZINTREL_FIXTURE_PLAY_COUNT", count}}};
    const std::string reproducer = out.path() + "/racing.json";
    const nlohmann::json makeGui = {{"do", "makeGui"}, {"instance", "A"}};
    const nlohmann::json racing = {{"do", "threadCreations"}, {"length", 1}};
    struct Case {
        nlohmann::json steps;
        int status;
        const char* words;
    };
    const Case cases[] = {
        {nlohmann::json::array({makeGui}), 0, "no failure: the steps play clean"},
        {nlohmann::json::array({racing, makeGui}), 1,
         "on play 2 of up to 10: the steps race a second thread's creations"},
    };
    for (const Case& tested : cases) {
        writeJson(reproducer, {{"format", "zintrel-fuzz-reproducer"},
                               {"library", {{"path", fixtureLibrary("crashes-every-third-play")}}},
                               {"steps", tested.steps},
                               {"outcome", {{"kind", "CRASH"}, {"step", 1}, {"action", "makeGui"}}}});
        const ProgramRun replay = runHost({"replay", reproducer}, place);
        EXPECT_EQ(replay.status, tested.status) << replay.out << replay.err;
        EXPECT_NE(replay.out.find(tested.words), std::string::npos) << replay.out;
    }
    // The first play made the first process, the racing replay the second
    // (clean) and the third (the crash), and no play after it.
    EXPECT_EQ(readText(count), "3\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// A leak is told when the last instance alive ends, not only after the last
// step: the instance made after it does not hide it.
TEST(FuzzCommandTest, TellsALeakOnceTheLastInstanceAliveHasEnded) {
    const ScratchFolder out("leak-at-end");
    const std::string reproducer = out.path() + "/leak.json";
    for (const char* fixture : {"leak-per-instance", "sound"}) {
        writeJson(reproducer, {{"format", "zintrel-fuzz-reproducer"},
                               {"library", {{"path", fixtureLibrary(fixture)}}},
                               {"steps",
                                {{{"do", "makeProcessing"}, {"instance", "A"}},
                                 {{"do", "end"}, {"instance", "A"}},
                                 {{"do", "makeGui"}, {"instance", "B"}}}},
                               {"outcome", {{"kind", "LEAK"}, {"step", 1}, {"action", "end"}}}});
        const ProgramRun replay = runHost({"replay", reproducer});
        if (std::string(fixture) == "sound") {
            EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
            continue;
        }
        EXPECT_EQ(replay.status, 1) << replay.out << replay.err;
        EXPECT_NE(
            replay.out.find(
                "reproduced: LEAK at step 2 (end): 1 block still allocated once A, the last instance alive, had ended"),
            std::string::npos)
            << replay.out;
    }
}
#endif

TEST(FuzzCommandTest, RefusesWhatItCannotUse) {
    const ScratchFolder out("refusals");
    const std::string notReproducer = out.path() + "/other.json";
    writeJson(notReproducer, {{"checks", nlohmann::json::array()}});
    const std::string brokenSteps = out.path() + "/broken.json";
    writeJson(brokenSteps, {{"format", "zintrel-fuzz-reproducer"},
                            {"library", {{"path", builtLibrary()}}},
                            {"steps", {{{"do", "dance"}}}},
                            {"outcome", {{"kind", "CRASH"}}}});
    const std::string hugeText = out.path() + "/huge.json";
    writeJson(hugeText, {{"format", "zintrel-fuzz-reproducer"},
                         {"library", {{"path", builtLibrary()}}},
                         {"steps", {{{"do", "pinChange"}, {"instance", "A"}, {"length", 2000000000}}}},
                         {"outcome", {{"kind", "CRASH"}}}});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* words;
    };
    const Case cases[] = {
        {{"fuzz", builtLibrary(), "--jobs", "0"}, 2, "--jobs needs"},
        {{"fuzz", builtLibrary(), "--seconds", "0"}, 2, "--seconds needs"},
        {{"fuzz", builtLibrary(), "--seed", "x"}, 2, "--seed needs"},
        {{"fuzz", out.path() + "/missing.so", "--seconds", "1"}, 1, "no such file"},
        {{"fuzz", fixtureLibrary("no-exports"), "--seconds", "1", "--jobs", "1"}, 1, "does not export"},
        {{"fuzz", fixtureLibrary("two-modules"), "--module", "2", "--seconds", "1", "--jobs", "2"},
         2,
         "--module 2: the library lists 2 modules"},
        {{"replay", out.path() + "/missing.json"}, 2, "is no reproducer: cannot be read"},
        {{"replay", notReproducer}, 2, "is no reproducer: no \"format\""},
        {{"replay", brokenSteps}, 2, "is no reproducer"},
        {{"replay", hugeText}, 2, "out of bounds"},
    };
    for (const Case& tested : cases) {
        const ProgramRun run = runHost(tested.arguments);
        EXPECT_EQ(run.status, tested.status) << tested.arguments[1] << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(tested.words), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace zintrel::test
