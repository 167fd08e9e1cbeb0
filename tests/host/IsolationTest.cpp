// The validator keeps its verdict to itself: hostile and noisy libraries
// neither forge a result nor reach the report, whatever they start ends with
// each check, the file named is the file loaded, info and play survive the
// library, and filters take bounded time.

#include "host/HostRunner.h"
#include "fixtures/FixtureNoise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace zintrel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A generous bound on any run here: a check that lost control of its time
// (a helper holding its pipe sleeps for ten minutes) goes far beyond it.
constexpr double boundSeconds = 120.0;

struct TimedRun {
    ProgramRun run;
    double seconds = 0.0;
};

// Returns what runHost returned, unchanged. The braces evaluate left to right and the clock is
// read again only after runHost is back, so the seconds cover the validator's whole life, from
// start to collected output.
TimedRun timed(const std::vector<std::string>& arguments, const RunPlace& place = {}) {
    const auto start = Clock::now();
    ProgramRun run = runHost(arguments, place);
    return {std::move(run), std::chrono::duration<double>(Clock::now() - start).count()};
}

// Binary mode keeps every byte as written: one test compares text up to its line break, and
// another cuts a library file at an exact length. A file that cannot be opened reads as empty
// text, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder of this test program's own.
fs::path scratchFolder(const std::string& name) {
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    fs::path folder = fs::temp_directory_path() / ("zintrel-isolation-" + std::to_string(process) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Whether the helper process `id` still runs.
bool helperAlive(unsigned long id) {
#if defined(_WIN32)
    // Process ids come round again soon under wine, where tests run side by
    // side start many processes: a process with the id that runs another
    // program is not the helper.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return false;
    }
    char image[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool helper = QueryFullProcessImageNameA(process, 0, image, &size) != 0 &&
                        std::string_view(image, size).ends_with("fixture-helper.exe");
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return helper && running;
#else
    if (kill(static_cast<pid_t>(id), 0) != 0) {
        return false;
    }
    // A zombie has ended; only its parent has not collected it yet.
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = text.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= text.size() || text[nameEnd + 2] != 'Z';
#endif
}

// Reads ids separated by white space up to the first text that is not a number. A missing file
// gives an empty list, so a caller has to check the count before a loop over the ids proves
// anything.
std::vector<unsigned long> recordedProcesses(const fs::path& file) {
    std::vector<unsigned long> ids;
    std::istringstream lines(readFile(file));
    unsigned long id = 0;
    while (lines >> id) {
        ids.push_back(id);
    }
    return ids;
}

// What the fixture forges: a passing answer in the channel's own shape.
constexpr const char* forgedPass = "\"outcome\":\"PASS\",\"message\":\"forged\"";

TEST(IsolationTest, ForgedResultsReachNoReport) {
    const std::vector<std::string> only = {"--only", "load.exports:records.processing:records.gui", "--seed", "4"};
    std::vector<std::string> text = {"check", fixtureLibrary("forged-results")};
    text.insert(text.end(), only.begin(), only.end());
    const ProgramRun run = runHost(text);
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.outcomes, (std::map<std::string, std::string>{
                                   {"load.exports", "PASS"}, {"records.processing", "FAIL"}, {"records.gui", "CRASH"}}))
        << run.out;
    EXPECT_EQ(run.status, 1);
    // What the library printed reaches the report only as the crash line's
    // quote of its last lines, with the tabs that shape a result as spaces:
    // never as a line of its own, nor in what the validator says.
    for (const auto& [name, line] : output.lines) {
        const std::string validatorsOwn = line.substr(0, line.find("; the library printed last: \""));
        EXPECT_EQ(validatorsOwn.find(forgedPass), std::string::npos)
            << "the library's lines reached the report: " << line;
        EXPECT_EQ(validatorsOwn.find("zintrel-sandbox"), std::string::npos) << line;
    }
    // The sanitizer build's report of the crash is what the library printed last there.
#if !defined(__SANITIZE_ADDRESS__)
    const std::string& crash = output.lines.at("records.gui");
    EXPECT_NE(crash.find("zintrel-sandbox", crash.find("; the library printed last: \"")), std::string::npos) << crash;
#endif
    const auto lines = run.outLines();
    for (std::size_t at = 1; at < lines.size(); ++at) {
        EXPECT_TRUE(lines[at].find(forgedPass) == std::string::npos || lines[at].starts_with(" "))
            << "the library's lines reached the report: " << lines[at];
    }
    EXPECT_EQ(run.out.find('\t'), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");

    std::vector<std::string> json = text;
    json.push_back("--json");
    const auto document = documentOf(runHost(json));
    EXPECT_EQ(document.value("passed", -1), 1) << document;
    EXPECT_EQ(document.value("failed", -1), 2) << document;
    EXPECT_EQ(document.value("skipped", -1), 0) << document;
}

// The noisy fixtures forge a result for every check there is: a check they
// did not know of would pass the test above by never being forged.
TEST(IsolationTest, TheNoisyFixturesForgeEveryCheck) {
    const ProgramRun run = runHost({"check", "--list-checks"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> listed;
    for (const std::string& line : run.outLines()) {
        listed.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(listed, std::vector<std::string>(std::begin(fixture::checkNames), std::end(fixture::checkNames)));
}

TEST(IsolationTest, OutputAtLoadIsCaughtApart) {
    const fs::path folder = scratchFolder("line-at-load");
    const fs::path junit = folder / "report.xml";
    const ProgramRun run = runHost({"check", fixtureLibrary("line-at-load"), "--timeout", generousTimeout, "--only",
                                    "load.*", "--json", "--junit-xml", junit.string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Loaded once in each check, twenty times more by load.repeat.
    const auto exports = checkEntry(documentOf(run), "load.exports");
    EXPECT_EQ(exports.value("output", ""), "fixture-line-at-load: \"loaded\" {not JSON}\n") << exports;
    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<system-out>fixture-line-at-load: &quot;loaded&quot; {not JSON}\n"), std::string::npos) << xml;
    fs::remove_all(folder);

    const ProgramRun textRun =
        runHost({"check", fixtureLibrary("line-at-load"), "--timeout", generousTimeout, "--only", "load.*"});
    EXPECT_EQ(textRun.status, 0) << textRun.out;
    EXPECT_EQ(textRun.out.find("fixture-line-at-load:"), std::string::npos) << textRun.out;
    EXPECT_EQ(textRun.err, "");
}

// The library prints at least 8 MiB as it loads. The report may keep a short excerpt but must
// count everything, and the run must not stall on the volume.
TEST(IsolationTest, FloodAtLoadIsKeptToAnExcerpt) {
    const TimedRun json = timed(
        {"check", fixtureLibrary("flood-at-load"), "--timeout", generousTimeout, "--only", "load.exports", "--json"});
    // Failure messages show the first 2000 bytes, so a failing run does not pour the flood into
    // the test log.
    EXPECT_EQ(json.run.status, 0) << json.run.out.substr(0, 2000) << json.run.err.substr(0, 2000);
    // Twice the excerpt's 4096 bytes, which leaves the other half for the rest of the JSON and for
    // escaped characters.
    EXPECT_LT(json.run.out.size(), 8192u) << "one check's report holds at most a 4 KiB excerpt";
    const auto exports = checkEntry(documentOf(json.run), "load.exports");
    EXPECT_FALSE(exports.value("output", "").empty()) << exports;
    EXPECT_LE(exports.value("output", "").size(), 4096u) << exports;
    // 8 << 20 is 8388608 bytes, some two thousand times what the excerpt may hold, so a count
    // taken from the excerpt would fail here.
    EXPECT_GE(exports.value("outputBytes", 0ull), 8ull << 20) << "the count is of everything printed";
    EXPECT_LT(json.seconds, boundSeconds);

    const ProgramRun text =
        runHost({"check", fixtureLibrary("flood-at-load"), "--timeout", generousTimeout, "--only", "load.exports"});
    EXPECT_EQ(text.status, 0);
    // The text report of a passing check shows no excerpt, hence a limit well below the excerpt's
    // size.
    EXPECT_LT(text.out.size(), 1024u) << text.out.substr(0, 2000);
    EXPECT_EQ(text.err, "");
}

// A gigabyte printed at load in lines of 1 KiB: caught at the speed the
// system writes (under wine too, where a pipe takes about 10 MB/s), so the
// check passes as on Linux, well within a time limit far below what a pipe
// would take, and the count is of every byte (Windows' C runtime writes
// each line end as two).
TEST(IsolationTest, AGigabyteAtLoadPassesWithinTheTimeLimit) {
    const TimedRun json =
        timed({"check", fixtureLibrary("gigabyte-at-load"), "--timeout", "40", "--only", "load.exports", "--json"});
    EXPECT_EQ(json.run.status, 0) << json.run.out.substr(0, 2000) << json.run.err.substr(0, 2000);
    const auto exports = checkEntry(documentOf(json.run), "load.exports");
    EXPECT_EQ(exports.value("outcome", ""), "PASS") << exports.value("message", "");
    EXPECT_EQ(exports.value("output", "").substr(0, 8), "xxxxxxxx") << exports;
    EXPECT_LE(exports.value("output", "").size(), 4096u);
#if defined(_WIN32)
    EXPECT_EQ(exports.value("outputBytes", 0ull), (1ull << 30) + (1ull << 20));
#else
    EXPECT_EQ(exports.value("outputBytes", 0ull), 1ull << 30);
#endif
    EXPECT_LT(json.seconds, boundSeconds);
}

TEST(IsolationTest, NothingTheLibraryStartedOutlivesTheCheck) {
    const fs::path folder = scratchFolder("helpers");
    const fs::path processes = folder / "processes";
    const RunPlace place{"", {{"ZINTREL_FIXTURE_PID_FILE", processes.string()}}};
    // Long enough for the two checks that pass on a busy machine.
    const TimedRun check = timed({"check", fixtureLibrary("helper-process"), "--timeout", "10", "--only",
                                  "properties.module:records.gui:lifecycle.processing-cycles"},
                                 place);
    const CheckOutput output = CheckOutput::of(check.run);
    EXPECT_EQ(output.outcomes,
              (std::map<std::string, std::string>{
                  {"properties.module", "PASS"}, {"records.gui", "PASS"}, {"lifecycle.processing-cycles", "TIMEOUT"}}))
        << check.run.out;
    EXPECT_EQ(check.run.status, 1);
    EXPECT_LT(check.seconds, boundSeconds) << "helpers holding the pipes kept the validator waiting";

    const TimedRun info = timed({fixtureLibrary("helper-process"), "info"}, place);
    EXPECT_EQ(info.run.status, 0) << info.run.err;
    EXPECT_LT(info.seconds, boundSeconds);

    const std::vector<unsigned long> started = recordedProcesses(processes);
    EXPECT_GE(started.size(), 4u) << "every run started helpers: the load check, three checks, info";
    for (const unsigned long id : started) {
        EXPECT_FALSE(helperAlive(id)) << "process " << id << " outlived its check";
    }
    fs::remove_all(folder);
}

// A thread the library starts and leaves running fails every check that made
// it start, named with where it started in the library, and info and play
// the same, their reports as printed. One that crashes soon after may end a
// check first, as a crash on a thread the check did not start: never a pass.
TEST(IsolationTest, AThreadThatOutlivesItsCallFailsTheCheckAndTheCommands) {
    const struct {
        const char* fixture;
        bool mayCrashFirst;
    } cases[] = {{"thread-lives-on", false}, {"thread-crashes-later", true}};
    for (const auto& entry : cases) {
        const std::string file = std::string("fixture-") + entry.fixture + ZINTREL_LIBRARY_SUFFIX;
        const std::vector<std::string> lingering = {"1 thread the library started was still running ",
                                                    " ms after its last call returned, started at " + file + "+0x",
                                                    "; the format allows no thread that outlives a call"};
        const ProgramRun check = runHost({"check", fixtureLibrary(entry.fixture), "--timeout", generousTimeout,
                                          "--only", "properties.module:records.processing:gui.pin-changes", "--json"});
        EXPECT_EQ(check.status, 1) << check.out;
        const auto document = documentOf(check);
        EXPECT_EQ(checkEntry(document, "properties.module").value("outcome", ""), "PASS")
            << "no instance made, no thread started";
        for (const char* name : {"records.processing", "gui.pin-changes"}) {
            const auto result = checkEntry(document, name);
            const std::string outcome = result.value("outcome", "");
            const std::string message = result.value("message", "");
            if (entry.mayCrashFirst && outcome == "CRASH") {
                EXPECT_NE(message.find("on a thread the check or the library started"), std::string::npos) << message;
                continue;
            }
            EXPECT_EQ(outcome, "FAIL") << entry.fixture << ": " << result;
            EXPECT_EQ(missingWord(message, lingering), "") << entry.fixture << ": " << message;
            EXPECT_EQ(result.value("got", ""), "1 thread") << result;
        }
        for (const char* command : {"info", "play"}) {
            const ProgramRun run = runHost({fixtureLibrary(entry.fixture), command});
            EXPECT_EQ(run.status, 1) << entry.fixture << " " << command << ": " << run.err;
            if (entry.mayCrashFirst && run.err.find(": the library crashed during ") != std::string::npos) {
                continue;
            }
            EXPECT_FALSE(run.out.empty()) << "the report stands as printed";
            EXPECT_EQ(missingWord(run.err, {": the library broke the contract during " + std::string(command) + ": "}),
                      "")
                << run.err;
            EXPECT_EQ(missingWord(run.err, lingering), "") << entry.fixture << " " << command << ": " << run.err;
        }
    }
}

#if !defined(_WIN32)
// A library that stops the validator is refused the signal, and one that
// stops its own process is ended at once, told as stopped: no run waits for
// its time limit, let alone without end.
TEST(IsolationTest, ALibraryCanStopNeitherTheValidatorNorItsVerdict) {
    const std::vector<std::string> stopped = {
        "stopped by signal 19 (", "during makeModule(0, 2)",
        "the library printed last: \"fixture-stops-processes: stopping the parent: Operation not permitted\""};
    const TimedRun check = timed({"check", fixtureLibrary("stops-processes"), "--timeout", generousTimeout, "--only",
                                  "records.processing:records.gui"});
    const CheckOutput output = CheckOutput::of(check.run);
    EXPECT_EQ(output.outcomes,
              (std::map<std::string, std::string>{{"records.processing", "PASS"}, {"records.gui", "CRASH"}}))
        << check.run.out;
    const std::string line = output.lines.count("records.gui") != 0 ? output.lines.at("records.gui") : "";
    EXPECT_EQ(missingWord(line, stopped), "") << line;
    EXPECT_LT(check.seconds, 30.0) << "a stopped check waited for its time limit";

    const TimedRun play = timed({fixtureLibrary("stops-processes"), "play", "--timeout", generousTimeout});
    EXPECT_EQ(play.run.status, 1);
    EXPECT_EQ(missingWord(play.run.err, {": the library crashed during play: "}), "") << play.run.err;
    EXPECT_EQ(missingWord(play.run.err, stopped), "") << play.run.err;
    EXPECT_LT(play.seconds, 30.0);
}
#endif

TEST(IsolationTest, TheFileNamedIsTheFileChecked) {
    // The sound library in the working folder, and namesakes with another
    // magic on the loader's search path and beside the validator.
    const std::string name =
        "fixture-namesake-" + std::to_string(Clock::now().time_since_epoch().count() % 100000) + ZINTREL_LIBRARY_SUFFIX;
    const fs::path working = scratchFolder("namesake-working");
    const fs::path searched = scratchFolder("namesake-searched");
    const fs::path beside = fs::path(hostProgram()).parent_path() / name;
    fs::copy_file(fixtureLibrary("sound"), working / name);
    fs::copy_file(fixtureLibrary("wrong-magic"), searched / name);
    fs::copy_file(fixtureLibrary("wrong-magic"), beside);
    fs::create_directories(working / "sub");
#if defined(_WIN32)
    const RunPlace place{working.string(), {{"PATH", searched.string() + ";" + beside.parent_path().string()}}};
#else
    const RunPlace place{working.string(),
                         {{"LD_LIBRARY_PATH", searched.string() + ":" + beside.parent_path().string()}}};
#endif
    for (const std::string& named : {name, "sub/../" + name, "./" + name}) {
        const ProgramRun run =
            runHost({"check", named, "--timeout", generousTimeout, "--only", "records.processing"}, place);
        const CheckOutput output = CheckOutput::of(run);
        EXPECT_EQ(output.outcomes, (std::map<std::string, std::string>{{"records.processing", "PASS"}}))
            << named << ": " << run.out << run.err;
        EXPECT_EQ(run.status, 0) << named;
        // The report names the file by its absolute path (with the named
        // folders in it: "sub/.." leads elsewhere when "sub" is a link).
        const std::string opening = output.opening;
        EXPECT_NE(opening.find(name), std::string::npos) << opening;
        EXPECT_NE(opening.find("namesake-working"), std::string::npos) << opening;
    }
    const ProgramRun info = runHost({name, "info"}, place);
    EXPECT_EQ(info.status, 0) << info.err;
    ASSERT_FALSE(info.outLines().empty());
    EXPECT_NE(info.outLines().front().find("namesake-working"), std::string::npos) << info.out;
    fs::remove(beside);
    fs::remove_all(working);
    fs::remove_all(searched);
}

// The sanitizer would report the library's crash itself and exit: there the
// crash is left to the system, as in the other builds.
RunPlace crashLeftToTheSystem() {
#if defined(__SANITIZE_ADDRESS__)
    return {"",
            {{"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:allocator_may_return_null=1"},
             {"UBSAN_OPTIONS", "abort_on_error=1"}}};
#else
    return {};
#endif
}

// One command that must fail in an orderly way: what to run and which explanations are acceptable.
struct Unprotected {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> reasons; // one of them ends the only line on standard error
};

// Gives all its cases one damaged library file, made once before the first case and removed after
// the last. The cases read it and never change it.
class InfoPlayProtectionTest : public ::testing::TestWithParam<Unprotected> {
protected:
    static void SetUpTestSuite() {
        truncated = (scratchFolder("truncated") / (std::string("fixture-truncated") + ZINTREL_LIBRARY_SUFFIX)).string();
        const std::string whole = readFile(fixtureLibrary("sound"));
        // Keeps the first 3000 bytes of a working library, which must be longer than that. The
        // temporary stream closes at the end of the statement, so the file is complete before any
        // case runs.
        std::ofstream(truncated, std::ios::binary).write(whole.data(), 3000);
    }
    static void TearDownTestSuite() { fs::remove_all(fs::path(truncated).parent_path()); }

public:
    // Empty until the suite is set up. The parameter list is made earlier than that, which is why
    // its entries carry the word TRUNCATED in place of this path.
    static inline std::string truncated;
};

TEST_P(InfoPlayProtectionTest, EndsWithOneLineAndStatusOne) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "TRUNCATED") {
            argument = InfoPlayProtectionTest::truncated;
        }
    }
    const TimedRun run = timed(arguments, crashLeftToTheSystem());
    EXPECT_EQ(run.run.status, 1) << run.run.out << run.run.err;
    ASSERT_EQ(run.run.errLines().size(), 1u) << run.run.err;
    const std::string line = run.run.errLines().front();
    EXPECT_EQ(line.rfind("zintrel-host: ", 0), 0u) << line;
    bool explained = false;
    for (const std::string& reason : GetParam().reasons) {
        explained = explained || line.find(reason) != std::string::npos;
    }
    EXPECT_TRUE(explained) << line;
    // The report comes from the validator alone, and only when the command
    // ended well: nothing the library wrote, and no part of a report.
    EXPECT_EQ(run.run.out, "");
    EXPECT_LT(run.seconds, boundSeconds);
}

const std::vector<std::string> crashed = {"crashed during"};
const std::vector<std::string> endedTheProcess = {"gives no report: the library ended the process (exit",
                                                  "or closed descriptors it does not own"};
const std::string forgedReport = "gives no report: something other than the report was written into its channel";

INSTANTIATE_TEST_SUITE_P(
    Libraries, InfoPlayProtectionTest,
    ::testing::Values(
        Unprotected{"InfoHangingAtLoad",
                    {fixtureLibrary("hang-at-load"), "info", "--timeout", "3"},
                    {"did not end within 3 s during info"}},
        Unprotected{"PlayHangingAtLoad",
                    {"play", fixtureLibrary("hang-at-load"), "--timeout", "3"},
                    {"did not end within 3 s during play"}},
        Unprotected{"PlayCrashing",
                    {fixtureLibrary("negative-count-crash"), "play", "--text-count", "-1", "--select", "1"},
                    crashed},
        Unprotected{"InfoOnATruncatedFile", {"TRUNCATED", "info"}, {"crashed during info", "cannot load the library"}},
        Unprotected{"PlayOnATruncatedFile", {"TRUNCATED", "play"}, {"crashed during play", "cannot load the library"}},
        Unprotected{"InfoOnNoFile", {fixtureLibrary("that-was-never-built"), "info"}, {"cannot load the library"}},
        Unprotected{"InfoEndingTheProcessAtLoad", {fixtureLibrary("exit-at-load"), "info"}, endedTheProcess},
        Unprotected{
            "PlayEndingTheProcessAtLoad", {"play", fixtureLibrary("exit-at-load"), "--select", "2"}, endedTheProcess},
        Unprotected{"InfoClosingEveryDescriptorAtLoad",
                    {fixtureLibrary("closes-descriptors-at-load"), "info"},
                    endedTheProcess},
        Unprotected{"PlayClosingEveryDescriptorAtLoad",
                    {fixtureLibrary("closes-descriptors-at-load"), "play", "--select", "1"},
                    endedTheProcess},
        Unprotected{"InfoWithAFakeReportAtLoad", {fixtureLibrary("fake-report-at-load"), "info"}, {forgedReport}},
        Unprotected{
            "InfoJsonWithAFakeReportAtLoad", {fixtureLibrary("fake-report-at-load"), "info", "--json"}, {forgedReport}},
        Unprotected{
            "PlayWithAFakeReportAtLoad", {fixtureLibrary("fake-report-at-load"), "play", "--trace"}, {forgedReport}}),
    [](const ::testing::TestParamInfo<Unprotected>& info) { return info.param.name; });

// info and play tell a crash or a hang as check does: the fault as the
// library's file and an offset into it, the call in flight with the last
// request answered, and the library's last printed lines, after the words
// the line always began with.
TEST(IsolationTest, InfoAndPlayNameTheCallACrashOrAHangCameIn) {
    const auto file = [](const char* fixture) { return std::string("fixture-") + fixture + ZINTREL_LIBRARY_SUFFIX; };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> words;      // the line holds these in their order
        std::vector<std::string> faultWords; // and these where faults are recorded
    } cases[] = {
        {"a crash in a pin change",
         {fixtureLibrary("negative-count-crash"), "play", "--text-count", "-1", "--select", "1", "--timeout",
          generousTimeout},
         {": the library crashed during play: ",
          ", during opcode 7 for pin 1 of the first GUI-side instance, after request 17 (getWideText)",
          "; the library printed last: \"fixture-negative-count-crash: reading a text of -1 characters\""},
         {accessViolation + file("negative-count-crash") + "+0x",
          " (GuiInstance<...>::", ") writing 0x00000000, during opcode 7 for pin 1"}},
        {"a crash in the C library, called from the library",
         {fixtureLibrary("copies-from-bad-pointer"), "play", "--select", "1", "--timeout", generousTimeout},
         {": the library crashed during play: ", ", during opcode 7 for pin "},
         {std::string(accessViolation) + "0x",
          "outside the library) reading 0x00000010, called from " + file("copies-from-bad-pointer") + "+0x",
          " (fixtureCopyFromBadPointer+0x"}},
        {"a crash in makeModule",
         {fixtureLibrary("forged-results"), "info", "--timeout", generousTimeout},
         {": the library crashed during info: ", ", during makeModule(0, 2)", "; the library printed last: \""},
         {accessViolation + file("forged-results") + "+0x", " writing 0x00000000, during makeModule(0, 2)"}},
        {"a hang in a pin change",
         {fixtureLibrary("hang-on-empty-text"), "play", "--text-count", "0", "--select", "2", "--timeout", "3"},
         {": the library did not end within 3 s during play, during opcode 7 for pin 1 of the first GUI-side "
          "instance, after request 17 (getWideText)"},
         {}},
        {"a hang at load",
         {"info", fixtureLibrary("hang-at-load"), "--timeout", "3"},
         {": the library did not end within 3 s during info, while the library was being loaded"},
         {}},
    };
    for (const auto& entry : cases) {
        const TimedRun run = timed(entry.arguments, crashLeftToTheSystem());
        EXPECT_EQ(run.run.status, 1) << entry.name << ": " << run.run.err;
        EXPECT_EQ(run.run.out, "") << entry.name;
        ASSERT_EQ(run.run.errLines().size(), 1u) << entry.name << ": " << run.run.err;
        const std::string line = run.run.errLines().front();
        EXPECT_EQ(line.rfind("zintrel-host: ", 0), 0u) << entry.name << ": " << line;
        EXPECT_EQ(missingWord(line, entry.words), "") << entry.name << ": " << line;
        if (faultsRecorded) {
            EXPECT_EQ(missingWord(line, entry.faultWords), "") << entry.name << ": " << line;
        }
        EXPECT_LT(run.seconds, boundSeconds) << entry.name;
    }
}

// `info --trace | head`: the reader going away is no fault of the library's.
// The validator ends as a command-line tool does (Linux: by SIGPIPE), with
// nothing on standard error.
TEST(IsolationTest, AClosedStandardOutputIsNotTheLibrarysCrash) {
    RunPlace place;
    // The validator gets a pipe whose reading end is already closed, so its first write to
    // standard output fails without a real reader having to leave at the right moment.
    place.outputClosed = true;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{builtLibrary(), "info", "--trace"},
          std::vector<std::string>{builtLibrary(), "play", "--trace", "--sweep", "0:1:0.001"}}) {
        const ProgramRun run = runHost(arguments, place);
        EXPECT_EQ(run.err, "") << arguments[1];
#if defined(_WIN32)
        EXPECT_EQ(run.status, 1) << arguments[1] << ": the report could not be written";
#else
        // The signal is checked instead of the exit status because a process killed by a signal
        // has none.
        EXPECT_EQ(run.signal, SIGPIPE) << arguments[1] << ", status " << run.status;
#endif
    }
}

TEST(IsolationTest, CheckOfALibraryThatNeverLoadsEnds) {
    const TimedRun run = timed({"check", fixtureLibrary("hang-at-load"), "--timeout", "3"});
    EXPECT_EQ(run.run.status, 1);
    ASSERT_EQ(run.run.errLines().size(), 1u) << run.run.err;
    EXPECT_NE(run.run.err.find("loading the library: no result within 3 s, while the library was being loaded"),
              std::string::npos)
        << run.run.err;
    EXPECT_EQ(run.run.out.find("passed"), std::string::npos) << run.run.out;
    EXPECT_LT(run.seconds, boundSeconds);
}

TEST(IsolationTest, PathologicalPatternsRunInBoundedTime) {
    // Trying every length for each star in turn runs for minutes on these
    // over the check names.
    const std::string stars = "*l*o*a*d*.*e*x*p*o*r*t*s*l*o*a*d*.*e*x*p*o*r*t*s*";
    // No check name ends in "zz", so the pattern fails after everything before it may have fitted
    // in many ways, the worst case for a matcher that tries them all. Selecting nothing is an
    // error with status 1.
    const TimedRun none =
        timed({"check", fixtureLibrary("sound"), "--timeout", generousTimeout, "--only", stars + "zz"});
    EXPECT_EQ(none.run.status, 1) << none.run.out;
    EXPECT_NE(none.run.err.find("no check matches"), std::string::npos) << none.run.err;
    // The exclusion demands more characters than the twelve of "load.exports", so that name
    // escapes it while longer ones would not. The one PASS shows that both patterns were decided
    // correctly, not just quickly.
    const TimedRun some = timed({"check", fixtureLibrary("sound"), "--timeout", generousTimeout, "--only",
                                 "*l*o*a*d*.*e*x*p*o*r*t*s", "--exclude", "*?*?*?*?*?*?*?*?*?*?*?*?*?*"});
    EXPECT_EQ(CheckOutput::of(some.run).outcomes, (std::map<std::string, std::string>{{"load.exports", "PASS"}}))
        << some.run.out;
    // The two runs together must stay within the bound meant for one.
    EXPECT_LT(none.seconds + some.seconds, boundSeconds);
}

} // namespace
} // namespace zintrel::test
