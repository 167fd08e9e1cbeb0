// `zintrel-host check` proven on libraries that each break one rule, on one
// that breaks none, and on the built library.

#include "host/HostRunner.h"
#include "support/XmlDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#if !defined(_WIN32)
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zintrel::test {
namespace {

// The time limit of a run of a check that hangs on purpose, alone.
constexpr const char* shortTimeout = "3";
// The time limit of a fixture row that ends in a time-out on purpose: every
// other check of the row must still pass within it on a busy machine, where
// a check under wine has been seen to take close to 3 s.
constexpr const char* hangingRowTimeout = "10";

struct BrokenRule {
    const char* fixture;
    std::vector<std::string> failing;      // exactly the checks that must not pass, sorted
    const char* outcome;                   // how the first of them ends
    std::vector<std::string> skipped = {}; // exactly the checks with nothing to test, sorted
    const char* timeout = generousTimeout; // seconds per check
    const char* skipReason = nullptr;      // what each skipped check's line says, when not the check's usual reason
    bool postsEvents = false;              // the module posts events (request 19) for the host to deliver
};

// The module of no-gui-pins: no GUI pin, and an opening that allocates nothing.
const std::vector<std::string> noGuiPinsNoOpeningAllocation = {"alloc.gui-pin-change",    "alloc.processing-open",
                                                               "gui.hostile-text-counts", "gui.long-texts",
                                                               "gui.pin-changes",         "gui.report-back"};

// Why a check of the table is skipped.
std::string skipReason(const std::string& check) {
    if (check.starts_with("events.posted-calls")) {
        return "the instance posted nothing (request 19) to deliver";
    }
    return check == "alloc.processing-open" ? "made no allocation to fail" : "the module declares no GUI pin";
}

// Every check that runs once for each module the library lists.
const std::vector<std::string> perModuleChecks = {"alloc.gui-create",
                                                  "alloc.gui-pin-change",
                                                  "alloc.processing-create",
                                                  "alloc.processing-open",
                                                  "events.posted-calls",
                                                  "gui.hostile-text-counts",
                                                  "gui.long-texts",
                                                  "gui.pin-changes",
                                                  "gui.report-back",
                                                  "lifecycle.gui-cycles",
                                                  "lifecycle.gui-unknown-opcodes",
                                                  "lifecycle.processing-cycles",
                                                  "lifecycle.processing-unknown-opcodes",
                                                  "pins.declaration-walk",
                                                  "pins.open-huge-counts",
                                                  "pins.open-pin-counts",
                                                  "pins.refused-declarations",
                                                  "properties.module",
                                                  "records.creation-silent",
                                                  "records.distinct",
                                                  "records.entry-points",
                                                  "records.gui",
                                                  "records.host-data-kept",
                                                  "records.own-requests",
                                                  "records.process-function-info",
                                                  "records.processing",
                                                  "resources.hostile-answers",
                                                  "resources.instance-memory",
                                                  "threads.concurrent-creation"};

// Every check that makes a GUI-side instance, and so calls its dispatcher.
const std::vector<std::string> guiSideChecks = {"alloc.gui-create",
                                                "alloc.gui-pin-change",
                                                "gui.hostile-text-counts",
                                                "gui.long-texts",
                                                "gui.pin-changes",
                                                "gui.report-back",
                                                "lifecycle.gui-cycles",
                                                "lifecycle.gui-unknown-opcodes",
                                                "records.creation-silent",
                                                "records.distinct",
                                                "records.gui",
                                                "records.host-data-kept",
                                                "records.own-requests",
                                                "resources.hostile-answers",
                                                "resources.instance-memory",
                                                "threads.concurrent-creation"};

// `names` without `left` and with `added`, sorted, as a row lists them.
std::vector<std::string> checksOf(std::vector<std::string> names, const std::vector<std::string>& left,
                                  const std::vector<std::string>& added = {}) {
    std::erase_if(names,
                  [&left](const std::string& name) { return std::find(left.begin(), left.end(), name) != left.end(); });
    names.insert(names.end(), added.begin(), added.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Every check that makes a processing-side instance, and so calls its
// dispatcher: all that run per module but the GUI side's own two and the
// properties' check, which makes no instance.
const std::vector<std::string> processingSideChecks =
    checksOf(perModuleChecks, {"lifecycle.gui-unknown-opcodes", "properties.module", "records.gui"});

// Every check that calls makeModule: those that make an instance, and the one
// that asks it for what it must refuse.
const std::vector<std::string> makeModuleChecks =
    checksOf(perModuleChecks, {"properties.module"}, {"refusals.make-module"});

// Every check that changes a GUI pin.
const std::vector<std::string> guiPinChangeChecks = {
    "alloc.gui-pin-change",      "gui.hostile-text-counts",   "gui.long-texts",
    "gui.pin-changes",           "gui.report-back",           "lifecycle.gui-cycles",
    "records.distinct",          "records.host-data-kept",    "records.own-requests",
    "resources.hostile-answers", "resources.instance-memory", "threads.concurrent-creation"};

// Every check that makes an instance of either side.
const std::vector<std::string> instanceMakingChecks = checksOf(perModuleChecks, {"properties.module"});

const BrokenRule brokenRules[] = {
    {"sound", {}, "PASS"},
    {"no-gui-pins", {}, "PASS", noGuiPinsNoOpeningAllocation},
    {"two-modules", {}, "PASS"},
    {"three-gui-pins", {}, "PASS"},
    {"writes-text", {}, "PASS"},
    {"wrong-magic", {"records.processing"}, "FAIL"},
    // A request the host must refuse fails every check it is sent in: this
    // one comes with every GUI-side instance made.
    {"request-during-creation", guiSideChecks, "FAIL"},
#if defined(_WIN32)
    // An exception cannot unwind from a DLL's statically linked runtime into
    // the host's: the runtime terminates the process.
    {"escaping-exception", {"lifecycle.gui-unknown-opcodes"}, "CRASH"},
#else
    {"escaping-exception", {"lifecycle.gui-unknown-opcodes"}, "FAIL"},
#endif
    {"negative-count-crash", {"gui.hostile-text-counts", "resources.hostile-answers"}, "CRASH"},
    {"write-past-field", {"pins.declaration-walk"}, "FAIL"},
    {"leak-per-instance",
     {"alloc.processing-create", "alloc.processing-open", "resources.hostile-answers", "resources.instance-memory"},
     "FAIL"},
    {"endless-report-back", {"gui.report-back"}, "FAIL"},
    {"hang", {"lifecycle.processing-cycles"}, "TIMEOUT", {}, hangingRowTimeout},
    {"stays-loaded", {"load.repeat"}, "FAIL"},
    // Closing any instance breaks the others, also those other threads make at the same time.
    {"closing-breaks-others", {"records.distinct", "threads.concurrent-creation"}, "FAIL"},
    // The latest record is an ended one once records.distinct ends the second
    // of two, and another thread's once instances are made on several.
    {"request-names-latest-record",
     {"records.distinct", "records.own-requests", "threads.concurrent-creation"},
     "FAIL"},
    {"reads-undeclared-pin", guiPinChangeChecks, "FAIL"},
    // Only the checks that give a list text longer than 1000 characters (or a
    // count that says so) see the undeclared pin asked for.
    {"long-text-reads-undeclared-pin",
     {"alloc.gui-pin-change", "gui.hostile-text-counts", "gui.long-texts", "resources.hostile-answers"},
     "FAIL"},
    {"process-code-outside-image", {"records.entry-points"}, "FAIL"},
    {"status-event-crash", {"records.entry-points"}, "CRASH", noGuiPinsNoOpeningAllocation},
    {"table-sized-by-pin-count", {"pins.open-huge-counts"}, "CRASH"},
    // Pin changes are swept with a list text longer than its buffer too.
    {"fixed-text-buffer", {"alloc.gui-pin-change", "gui.long-texts"}, "CRASH"},
    {"leak-on-refused-text", {"resources.hostile-answers"}, "FAIL"},
    {"second-module-broken", {"records.processing@1"}, "FAIL"},
    // No module to check: the checks that need the list fail, and each
    // per-module check is a skip that says why.
    {"no-modules",
     {"modules.list", "properties.other-indices", "refusals.make-module"},
     "FAIL",
     perModuleChecks,
     generousTimeout,
     "no module to test, as modules.list failed: getModuleProperties(0): got answer 0"},
    // Result lines written to every descriptor and to standard output change
    // no verdict: the magic fails and every GUI-side creation crashes.
    {"forged-results",
     {"alloc.gui-create", "alloc.gui-pin-change", "gui.hostile-text-counts", "gui.long-texts", "gui.pin-changes",
      "gui.report-back", "lifecycle.gui-cycles", "lifecycle.gui-unknown-opcodes", "records.creation-silent",
      "records.distinct", "records.gui", "records.host-data-kept", "records.own-requests", "records.processing",
      "resources.hostile-answers", "resources.instance-memory", "threads.concurrent-creation"},
     "CRASH"},
    // Sound, and noisy at load: the output is caught apart from the verdict.
    {"line-at-load", {}, "PASS"},
    {"flood-at-load", {}, "PASS"},
    // Helpers that sleep for minutes holding the pipes end with each check.
    {"helper-process", {"lifecycle.processing-cycles"}, "TIMEOUT", {}, hangingRowTimeout},
    // The leak goes through the shared C++ runtime on Windows, and is seen
    // there as through the library's own imports.
    {"shared-runtime-leak",
     {"alloc.processing-create", "alloc.processing-open", "resources.hostile-answers", "resources.instance-memory"},
     "FAIL"},
    // No malloc imported is no reason to call the library unwatchable.
    {"calloc-only", {}, "PASS"},
    // Entries that remove their own arguments fail every check that calls them.
    {"stdcall-gui-dispatcher", guiSideChecks, "FAIL"},
    // So do entries that keep their arguments but not the registers or the
    // controls the convention has them keep.
    {"dispatcher-changes-esi", guiSideChecks, "FAIL"},
    {"dispatcher-sets-flush-to-zero", guiSideChecks, "FAIL"},
    {"gui-dispatcher-sets-x87-precision", guiSideChecks, "FAIL"},
    {"gui-dispatcher-leaves-x87-value", guiSideChecks, "FAIL"},
    {"processing-dispatcher-changes-ebx", processingSideChecks, "FAIL"},
    {"processing-dispatcher-changes-ebp", processingSideChecks, "FAIL"},
    {"processing-dispatcher-sets-direction", processingSideChecks, "FAIL"},
    {"processing-dispatcher-leaves-mmx", processingSideChecks, "FAIL"},
    {"make-module-changes-edi", makeModuleChecks, "FAIL"},
    // getModuleProperties fails the checks that ask it, and with no module
    // listed each per-module check is a skip that says why.
    {"properties-change-sse-rounding",
     {"modules.list", "properties.other-indices", "refusals.make-module"},
     "FAIL",
     perModuleChecks,
     generousTimeout,
     "no module to test, as modules.list failed: getModuleProperties returned with the rounding changed in MXCSR"},
    {"stdcall-event-entry",
     {"records.entry-points"},
     "FAIL",
     {"alloc.gui-pin-change", "gui.hostile-text-counts", "gui.long-texts", "gui.pin-changes", "gui.report-back"}},
    // Sound on the loading thread; on another, a refused list text leaks.
    {"scratch-made-at-load", {"alloc.gui-pin-change"}, "FAIL"},
    // A pin change crashes in the C library's memcpy.
    {"copies-from-bad-pointer", guiPinChangeChecks, "CRASH"},
    // Sound, with an id and name of 60 000 characters made to bend the report:
    // every check reads them alike, and every line stays in its place.
    {"hostile-texts", {}, "PASS"},
    // An id that runs into an unreadable page fails the checks that list the
    // modules, named, and is no crash of the validator's own copy.
    {"id-into-unreadable-page",
     {"modules.list", "properties.other-indices", "refusals.make-module"},
     "FAIL",
     perModuleChecks,
     generousTimeout,
     "no module to test, as modules.list failed: getModuleProperties(0): id has no zero before unreadable memory"},
#if defined(_WIN32)
    // A MinGW-built DLL's C++ runtime cannot raise an exception once memory is
    // exhausted: the caught one ends the process.
    {"caught-exception", {"alloc.gui-pin-change"}, "CRASH"},
#else
    {"caught-exception", {}, "PASS"},
#endif
    // The first instance starts a thread that never ends: every check that
    // makes one finds it running once its last call has returned.
    {"thread-lives-on", instanceMakingChecks, "FAIL"},
    // A posted call's operation writes through null when the host delivers it.
    {"posted-call-crash", {"events.posted-calls"}, "CRASH"},
    // Sound, posting calls that post one more when delivered.
    {"posts-calls", {}, "PASS", {}, generousTimeout, nullptr, true},
    // GUI opcode 11 writes into the record's hostData.
    {"gui-opcode-rewrites-host-data", {"records.host-data-kept"}, "FAIL"},
#if !defined(_WIN32)
    // A GUI-side creation stops the validator (refused) and then its own
    // process: each check that makes one ends at once, as stopped.
    {"stops-processes", guiSideChecks, "CRASH"},
#endif
};

constexpr const char* seed = "17";

// A file's content; the file is removed.
std::string takeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    in.close();
    std::filesystem::remove(file);
    return content.str();
}

// The address sanitizer's allocator hides the library's allocations from the
// validator: there its memory checks are skipped, as they could test
// nothing, and the fixtures are checked without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool allocationsWatched = false;
#else
constexpr bool allocationsWatched = true;
#endif
constexpr const char* memoryChecks = "alloc.*:resources.*";

// UTF-8 characters, as columns count them.
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The columns a report line takes beside the library's path: the path is
// never cut, so in a deep checkout it passes the width on its own.
std::size_t columnsBesidePath(std::string line, const std::string& path) {
    for (std::size_t at = line.find(path); !path.empty() && at != std::string::npos; at = line.find(path, at)) {
        line.erase(at, path.size());
    }
    return characters(line);
}

bool isMemoryCheck(const std::string& name) { return name.starts_with("alloc.") || name.starts_with("resources."); }

std::vector<std::string> checkArguments(const std::string& library, const char* timeout = generousTimeout) {
    std::vector<std::string> arguments = {"check", library, "--seed", seed, "--timeout", timeout};
    if (!allocationsWatched) {
        arguments.insert(arguments.end(), {"--exclude", memoryChecks});
    }
    return arguments;
}

std::vector<std::string> withoutUnwatched(std::vector<std::string> names) {
    if (!allocationsWatched) {
        std::erase_if(names, isMemoryCheck);
    }
    return names;
}

// The checks a row's fixture has nothing to test with: those the row names,
// and the posted events' check for a module that posts none (unless the row
// has it fail, or skipped for a reason of its own).
// `modules` is how many modules the library lists (checks of module N past
// the first are named "name@N").
std::vector<std::string> expectedSkips(const BrokenRule& rule, int modules) {
    std::vector<std::string> added;
    for (int module = 0; module < modules && !rule.postsEvents; ++module) {
        const std::string posted = "events.posted-calls" + (module == 0 ? "" : "@" + std::to_string(module));
        const auto named = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), posted) != names.end();
        };
        if (!named(rule.failing) && !named(rule.skipped)) {
            added.push_back(posted);
        }
    }
    return checksOf(rule.skipped, {}, added);
}

// Every fixture is checked once, all at the same time: each check runs in a
// process of its own, and under wine starting one takes a while.
class BrokenFixtureTest : public ::testing::TestWithParam<BrokenRule> {
protected:
    static void SetUpTestSuite() {
        std::map<std::string, std::future<ProgramRun>> pending;
        for (const BrokenRule& rule : brokenRules) {
            pending[rule.fixture] = std::async(std::launch::async, [library = fixtureLibrary(rule.fixture), &rule] {
                return runHost(checkArguments(library, rule.timeout));
            });
        }
        for (auto& [fixture, run] : pending) {
            runs[fixture] = run.get();
        }
    }
    static inline std::map<std::string, ProgramRun> runs;
};

TEST_P(BrokenFixtureTest, ExactlyTheBrokenRuleFails) {
    const BrokenRule& rule = GetParam();
    const std::vector<std::string> failing = withoutUnwatched(rule.failing);
    const ProgramRun& run = runs.at(rule.fixture);
    const CheckOutput output = CheckOutput::of(run);
    const auto modules =
        static_cast<int>(std::count_if(output.outcomes.begin(), output.outcomes.end(), [](const auto& entry) {
            return entry.first == "records.processing" || entry.first.starts_with("records.processing@");
        }));
    const std::vector<std::string> skipped = withoutUnwatched(expectedSkips(rule, modules));
    ASSERT_GT(output.announced, 0) << run.out << run.err;
    EXPECT_EQ(static_cast<int>(output.outcomes.size()), output.announced) << run.out;
    EXPECT_EQ(output.notPassed(), failing) << run.out;
    EXPECT_EQ(output.skipped(), skipped) << run.out;
    const auto passing = output.announced - static_cast<int>(failing.size() + skipped.size());
    EXPECT_EQ(output.summary, std::to_string(passing) + " passed, " + std::to_string(failing.size()) + " failed, " +
                                  std::to_string(skipped.size()) + " skipped")
        << run.out;
    for (const std::string& name : skipped) {
        const std::string reason = rule.skipReason != nullptr ? rule.skipReason : skipReason(name);
        EXPECT_NE(output.lines.at(name).find(reason), std::string::npos)
            << "a skip says why: " << output.lines.at(name);
    }
    EXPECT_EQ(run.status, failing.empty() ? 0 : 1) << run.out;
    for (const std::string& line : run.outLines()) {
        EXPECT_LE(columnsBesidePath(line, fixtureLibrary(rule.fixture)), 100u)
            << "the report fits 100 columns: " << line;
        EXPECT_EQ(line.find('\033'), std::string::npos) << "no colour when not on a terminal: " << line;
    }
    for (const auto& [name, seconds] : output.seconds) {
        EXPECT_GE(seconds, 0.0) << "each check's time: " << output.lines.at(name);
        EXPECT_LE(seconds, output.totalSeconds + 0.01) << output.lines.at(name);
    }
    EXPECT_GE(output.totalSeconds, 0.0) << run.out;
    if (!failing.empty() && failing.front() == rule.failing.front()) {
        const std::string& first = failing.front();
        EXPECT_EQ(output.outcomes.at(first), rule.outcome) << output.lines.at(first);
        EXPECT_NE(output.lines.at(first).find(std::string("--seed ") + seed), std::string::npos)
            << "a failure names the seed that reproduces it: " << output.lines.at(first);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenFixtureTest, ::testing::ValuesIn(brokenRules),
                         [](const ::testing::TestParamInfo<BrokenRule>& info) {
                             std::string name = info.param.fixture;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// What an instance posts is delivered, and so is what a delivery posts: the
// fixture's first posted call posts a second.
TEST(ValidatorTest, DeliversPostedEventsAndWhatTheirDeliveryPosts) {
    const ProgramRun run =
        runHost({"check", fixtureLibrary("posts-calls"), "--seed", seed, "--only", "events.posted-calls"});
    const CheckOutput output = CheckOutput::of(run);
    ASSERT_EQ(output.outcomes.count("events.posted-calls"), 1u) << run.out;
    EXPECT_EQ(output.outcomes.at("events.posted-calls"), "PASS") << run.out;
    EXPECT_NE(output.lines.at("events.posted-calls").find("2 posted events delivered"), std::string::npos)
        << output.lines.at("events.posted-calls");
}

TEST(ValidatorTest, FailureSaysWhatWasExpectedAndWhatCame) {
    const ProgramRun run = runHost({"check", fixtureLibrary("wrong-magic"), "--seed", seed, "--only", "records.*"});
    const CheckOutput output = CheckOutput::of(run);
    ASSERT_EQ(output.outcomes.count("records.processing"), 1u) << run.out;
    EXPECT_NE(output.lines.at("records.processing").find("magic: expected 0x5345504C, got 0x5345504E"),
              std::string::npos)
        << output.lines.at("records.processing");
}

// A contract fault fails the check it came in, named with the call in flight:
// an entry that popped its arguments with the bytes, a refused request with
// what was asked and by which instance.
TEST(ValidatorTest, AContractFaultIsNamedWithTheCallItCameIn) {
    const struct {
        const char* fixture;
        const char* check;
        const char* words;
    } cases[] = {
        {"stdcall-gui-dispatcher", "records.gui",
         "the GUI dispatcher popped 24 bytes: it must be cdecl (in opcode 1 of the first GUI-side instance)"},
        {"stdcall-gui-dispatcher", "gui.pin-changes",
         "the GUI dispatcher popped 24 bytes: it must be cdecl (in opcode 7 for pin "},
        {"dispatcher-changes-esi", "gui.pin-changes",
         "the GUI dispatcher returned with esi changed (in opcode 7 for pin "},
        {"dispatcher-sets-flush-to-zero", "records.gui",
         "the GUI dispatcher returned with flush-to-zero set in MXCSR (0x"},
        {"gui-dispatcher-sets-x87-precision", "gui.pin-changes",
         "the GUI dispatcher returned with the x87 control word's precision changed (0x0"},
        {"gui-dispatcher-leaves-x87-value", "records.gui",
         "the GUI dispatcher returned with the x87 stack holding 1 value: a function that returns no floating-point "
         "value must leave it empty (in opcode 1 of the first GUI-side instance)"},
        {"processing-dispatcher-changes-ebx", "records.processing",
         "the processing dispatcher returned with ebx changed (in opcode 1 of the first processing-side instance)"},
        {"processing-dispatcher-changes-ebp", "lifecycle.processing-cycles",
         "the processing dispatcher returned with ebp changed (in opcode "},
        {"processing-dispatcher-sets-direction", "records.processing",
         "the processing dispatcher returned with the direction flag set (in opcode 1 of the first processing-side "
         "instance)"},
        {"processing-dispatcher-leaves-mmx", "records.processing",
         "the processing dispatcher returned with the x87 stack holding 8 values (MMX registers used without emms) "
         "(in opcode 1 of the first processing-side instance)"},
        {"make-module-changes-edi", "records.gui", "makeModule returned with edi changed (in makeModule(0, 2))"},
        {"properties-change-sse-rounding", "modules.list",
         "getModuleProperties returned with the rounding changed in MXCSR (0x"},
        {"stdcall-event-entry", "records.entry-points",
         "the event entry popped 8 bytes: it must be cdecl (in the event entry, an event of type 0 for the first "
         "processing-side instance)"},
        {"long-text-reads-undeclared-pin", "gui.long-texts",
         "request 14 (index 2, value 0) from the first GUI-side instance, during opcode 7 for pin "},
        {"long-text-reads-undeclared-pin", "gui.long-texts",
         ": expected a request the host can answer, got a request for a pin the module did not declare on the GUI "
         "side"},
        {"request-during-creation", "lifecycle.gui-unknown-opcodes", "request 17 (index 1, value 0) from record 0x"},
        {"request-during-creation", "lifecycle.gui-unknown-opcodes",
         ", during makeModule(0, 2): expected a request the host can answer, got a request during makeModule"},
    };
    for (const auto& entry : cases) {
        const ProgramRun run = runHost({"check", fixtureLibrary(entry.fixture), "--seed", seed, "--only", entry.check,
                                        "--timeout", generousTimeout});
        const CheckOutput output = CheckOutput::of(run);
        ASSERT_EQ(output.outcomes.count(entry.check), 1u) << run.out;
        EXPECT_EQ(output.outcomes.at(entry.check), "FAIL") << output.lines.at(entry.check);
        EXPECT_NE(output.lines.at(entry.check).find(entry.words), std::string::npos) << output.lines.at(entry.check);
    }
}

// A crash or a hang points at the bug: the fault as the library's file and
// an offset into it, and what it touched; the call in flight on the check's
// thread, with the last request answered; the library's last printed lines.
TEST(ValidatorTest, ACrashOrAHangNamesTheCallInFlight) {
    const std::string negativeCount = std::string("fixture-negative-count-crash") + ZINTREL_LIBRARY_SUFFIX;
    const std::string statusEvent = std::string("fixture-status-event-crash") + ZINTREL_LIBRARY_SUFFIX;
    const std::string badCopy = std::string("fixture-copies-from-bad-pointer") + ZINTREL_LIBRARY_SUFFIX;
    const struct {
        const char* fixture;
        const char* check;
        const char* timeout;
        const char* outcome;
        std::vector<std::string> words;      // the line holds these in their order
        std::vector<std::string> faultWords; // and these where faults are recorded
    } cases[] = {
        {"negative-count-crash",
         "gui.hostile-text-counts",
         generousTimeout,
         "CRASH",
         {"during opcode 7 for pin ", " of the first GUI-side instance, after request 17 (getWideText)"},
         {accessViolation + negativeCount + "+0x",
          " (GuiInstance<...>::", ") writing 0x00000000, during opcode 7 for pin ",
          "; the library printed last: \"fixture-negative-count-crash: reading a text of -1 characters\""}},
        // The fault lies in the C library: the line names the file there and
        // the module's function that called it, by its symbol.
        {"copies-from-bad-pointer",
         "gui.pin-changes",
         generousTimeout,
         "CRASH",
         {"during opcode 7 for pin "},
         {std::string(accessViolation) + "0x", " in ",
          "outside the library) reading 0x00000010, called from " + badCopy + "+0x", " (fixtureCopyFromBadPointer+0x",
          "), during opcode 7 for pin "}},
        {"status-event-crash",
         "records.entry-points",
         generousTimeout,
         "CRASH",
         {"during the event entry, an event of type 0 for the first processing-side instance"},
         {accessViolation + statusEvent + "+0x", " writing 0x00000000, during the event entry"}},
        {"hang",
         "lifecycle.processing-cycles",
         shortTimeout,
         "TIMEOUT",
         {"no result within 3 s, during opcode 2 of the ", " processing-side instance"},
         {}},
    };
    for (const auto& entry : cases) {
        const ProgramRun run = runHost({"check", fixtureLibrary(entry.fixture), "--seed", seed, "--only", entry.check,
                                        "--timeout", entry.timeout});
        const CheckOutput output = CheckOutput::of(run);
        ASSERT_EQ(output.outcomes.count(entry.check), 1u) << run.out;
        const std::string& line = output.lines.at(entry.check);
        EXPECT_EQ(output.outcomes.at(entry.check), entry.outcome) << line;
        EXPECT_EQ(missingWord(line, entry.words), "") << entry.fixture << ": " << line;
        if (faultsRecorded) {
            EXPECT_EQ(missingWord(line, entry.faultWords), "") << entry.fixture << ": " << line;
        }
        for (const std::string& text : run.outLines()) {
            EXPECT_LE(columnsBesidePath(text, fixtureLibrary(entry.fixture)), 100u)
                << "the report fits 100 columns: " << text;
        }
    }
}

#if defined(_WIN32)
// The runtime's endless nesting under refused allocations is named for what it
// is, not as a plain stack overflow, with the call it came in.
TEST(ValidatorTest, AnExceptionTheRuntimeCannotRaiseWithoutMemoryIsNamed) {
    const char* check = "alloc.gui-pin-change";
    const ProgramRun run = runHost(
        {"check", fixtureLibrary("caught-exception"), "--seed", seed, "--only", check, "--timeout", generousTimeout});
    const CheckOutput output = CheckOutput::of(run);
    ASSERT_EQ(output.outcomes.count(check), 1u) << run.out;
    const std::string& line = output.lines.at(check);
    EXPECT_EQ(output.outcomes.at(check), "CRASH") << line;
    EXPECT_EQ(missingWord(line, {"exception 0xE07A0001 (the C++ runtime could not raise an exception while memory "
                                 "was exhausted: on Windows a module must not throw then)",
                                 "during opcode 7 for pin 0 of the first GUI-side instance"}),
              "")
        << line;
    EXPECT_EQ(line.find("stack overflow"), std::string::npos) << line;
}
#endif

TEST(ValidatorTest, BuiltLibraryPassesEveryCheck) {
    const ProgramRun run = runHost(checkArguments(builtLibrary()));
    expectEveryCheckPassed(run, skippedWhenNothingIsPosted);
    // The notes count things in words: one of them is singular.
    const std::regex pluralOne(
        R"((^|[^0-9.])1 (allocation|block|run|declaration|pin|pin change|request|cycle|load)s\b)");
    EXPECT_FALSE(std::regex_search(run.out, pluralOne)) << run.out;
}

// The sweep's half on a second thread fails where the loading thread's
// passed, and its line says which thread it was.
TEST(ValidatorTest, AFailureOnASecondThreadNamesTheThread) {
    if (!allocationsWatched) {
        GTEST_SKIP() << "this build cannot watch the library's allocations";
    }
    const ProgramRun run =
        runHost({"check", fixtureLibrary("scratch-made-at-load"), "--seed", seed, "--only", "alloc.gui-pin-change"});
    const CheckOutput output = CheckOutput::of(run);
    ASSERT_EQ(output.outcomes.count("alloc.gui-pin-change"), 1u) << run.out;
    const std::string& line = output.lines.at("alloc.gui-pin-change");
    EXPECT_EQ(output.outcomes.at("alloc.gui-pin-change"), "FAIL") << line;
    EXPECT_NE(line.find("on a second thread (not the one that loaded the library)"), std::string::npos) << line;
    EXPECT_NE(line.find("nothing left allocated"), std::string::npos) << line;
}

TEST(ValidatorTest, UnwatchedAllocationsNeverPass) {
    if (allocationsWatched) {
        GTEST_SKIP() << "this build watches the library's allocations; the fixtures prove the memory checks";
    }
    // Skipped with the reason, never passed: and a run of nothing but skips
    // does not pass either.
    const ProgramRun run = runHost({"check", fixtureLibrary("leak-per-instance"), "--only", memoryChecks});
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.skipped().size(), output.outcomes.size()) << run.out;
    EXPECT_FALSE(output.outcomes.empty()) << run.out;
    for (const auto& [name, line] : output.lines) {
        EXPECT_NE(line.find("cannot watch allocations"), std::string::npos) << line;
    }
    EXPECT_EQ(run.status, 1);
}

struct Untestable {
    const char* name;
    std::string path;
    const char* reason;
};

class UntestableLibraryTest : public ::testing::TestWithParam<Untestable> {};

TEST_P(UntestableLibraryTest, ExitsWithOneLineReason) {
    const Untestable& library = GetParam();
    const ProgramRun run = runHost({"check", library.path});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find(library.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("passed"), std::string::npos) << "nothing was tested, so nothing passed: " << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, UntestableLibraryTest,
    ::testing::Values(Untestable{"EmptyPath", "", "no library path given"},
                      Untestable{"MissingFile", fixtureLibrary("that-was-never-built"), "cannot load the library"},
                      Untestable{"NoExports", fixtureLibrary("no-exports"), "does not export getModuleProperties"}),
    [](const ::testing::TestParamInfo<Untestable>& info) { return info.param.name; });

TEST(ValidatorTest, EveryModuleIsCheckedAndNamed) {
    const ProgramRun run = runHost({"check", fixtureLibrary("two-modules"), "--seed", seed, "--only",
                                    "modules.list:records.processing:gui.pin-changes"});
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.announced, 5) << run.out;
    EXPECT_NE(output.lines.at("modules.list").find(R"(2 modules: 0 "Fixture-First", 1 "Fixture-Second")"),
              std::string::npos)
        << run.out;
    for (const auto& [name, module] : {std::pair{"records.processing", R"(module 0 "First of two": )"},
                                       std::pair{"gui.pin-changes", R"(module 0 "First of two": )"},
                                       std::pair{"records.processing@1", R"(module 1 "Second of two": )"},
                                       std::pair{"gui.pin-changes@1", R"(module 1 "Second of two": )"}}) {
        ASSERT_EQ(output.outcomes.count(name), 1u) << name << "\n" << run.out;
        EXPECT_EQ(output.outcomes.at(name), "PASS") << output.lines.at(name);
        EXPECT_NE(output.lines.at(name).find(module), std::string::npos) << output.lines.at(name);
    }
    EXPECT_EQ(run.status, 0) << run.out;
}

// The module of three GUI pins writes two of them on every change: the checks
// that pass it saw more writes than changes.
TEST(ValidatorTest, SeveralWritesPerChangePass) {
    const ProgramRun run = runHost(
        {"check", fixtureLibrary("three-gui-pins"), "--seed", seed, "--only", "gui.pin-changes:gui.report-back"});
    const CheckOutput output = CheckOutput::of(run);
    const std::regex counts(R"(: (\d+) pin changes, (\d+) pin writes)");
    for (const char* name : {"gui.pin-changes", "gui.report-back"}) {
        ASSERT_EQ(output.outcomes.count(name), 1u) << run.out;
        EXPECT_EQ(output.outcomes.at(name), "PASS") << output.lines.at(name);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(output.lines.at(name), match, counts)) << output.lines.at(name);
        EXPECT_GT(std::stoi(match[2]), std::stoi(match[1])) << output.lines.at(name);
    }
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(ValidatorTest, NothingButSkipsIsNotAPass) {
    const ProgramRun run = runHost({"check", fixtureLibrary("no-gui-pins"), "--only", "gui.*"});
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.skipped().size(), 4u) << run.out;
    EXPECT_EQ(output.summary, "0 passed, 0 failed, 4 skipped") << run.out;
    EXPECT_EQ(run.status, 1) << "a run that tested nothing did not pass: " << run.out;
}

// The list is reported whether or not it was chosen, and each per-module check
// chosen is one skip, library-wide in the JSON document as no module was tested.
TEST(ValidatorTest, ChecksWithoutAModuleListAreSkippedNeverLeftOut) {
    const std::vector<std::string> arguments = {"check",  fixtureLibrary("no-modules"),        "--seed", seed,
                                                "--only", "records.processing:gui.report-back"};
    const ProgramRun run = runHost(arguments);
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.outcomes,
              (std::map<std::string, std::string>{
                  {"modules.list", "FAIL"}, {"records.processing", "SKIP"}, {"gui.report-back", "SKIP"}}))
        << run.out;
    EXPECT_EQ(output.announced, 3) << run.out;
    EXPECT_EQ(output.summary, "0 passed, 1 failed, 2 skipped") << run.out;
    EXPECT_EQ(run.status, 1);

    std::vector<std::string> json = arguments;
    json.push_back("--json");
    const auto document = documentOf(runHost(json));
    const auto skipped = checkEntry(document, "records.processing");
    EXPECT_EQ(skipped.value("outcome", ""), "SKIP") << skipped;
    EXPECT_FALSE(skipped.contains("module")) << skipped;
    EXPECT_EQ(skipped.value("message", "").rfind("no module to test, as modules.list failed: ", 0), 0u) << skipped;
    EXPECT_EQ(document.value("skipped", -1), 2) << document;
}

TEST(ValidatorTest, OnlyAndExcludeChooseTheChecks) {
    const ProgramRun run =
        runHost({"check", fixtureLibrary("wrong-magic"), "--only", "load.*:records.*", "--exclude", "*repeat*:*gui*"});
    const CheckOutput output = CheckOutput::of(run);
    std::vector<std::string> names;
    for (const auto& [name, outcome] : output.outcomes) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"load.exports", "records.creation-silent", "records.distinct",
                                               "records.entry-points", "records.host-data-kept", "records.own-requests",
                                               "records.process-function-info", "records.processing"}))
        << run.out;
    EXPECT_EQ(run.status, 1);
}

TEST(ValidatorTest, NoMatchingCheckIsNotAPass) {
    const ProgramRun run = runHost({"check", fixtureLibrary("sound"), "--only", "no-such-check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("passed"), std::string::npos) << run.out;
}

TEST(ValidatorTest, SameSeedMakesTheSameChoices) {
    // The failing change names the list text drawn from the seed.
    const std::vector<std::string> arguments = {
        "check", fixtureLibrary("endless-report-back"), "--seed", "99", "--only", "gui.report-back"};
    const CheckOutput first = CheckOutput::of(runHost(arguments));
    const CheckOutput second = CheckOutput::of(runHost(arguments));
    ASSERT_EQ(first.outcomes.count("gui.report-back"), 1u);
    EXPECT_EQ(first.outcomes.at("gui.report-back"), "FAIL");
    // Everything but the time the check took.
    const std::regex time(R"( +\d+\.\d\d s  )");
    EXPECT_EQ(std::regex_replace(first.lines.at("gui.report-back"), time, " "),
              std::regex_replace(second.lines.at("gui.report-back"), time, " "));
}

TEST(ValidatorTest, InProcessRunsTheSameSuite) {
    std::vector<std::string> arguments = checkArguments(fixtureLibrary("wrong-magic"));
    arguments.push_back("--in-process");
    const ProgramRun run = runHost(arguments);
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.notPassed(), std::vector<std::string>{"records.processing"}) << run.out;
    EXPECT_EQ(run.status, 1);
}

TEST(ValidatorTest, JsonReportsEveryCheck) {
    const ProgramRun run = runHost(
        {"check", fixtureLibrary("wrong-magic"), "--seed", seed, "--json", "--only", "records.processing:records.gui"});
    EXPECT_EQ(run.status, 1);
    const auto document = documentOf(run);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"library", "seed", "checks", "passed", "failed", "skipped", "version",
                                              "milliseconds"}))
        << document;
    EXPECT_EQ(runHost({"--version"}).outLines(),
              std::vector<std::string>{"zintrel-host " + document.value("version", "")})
        << document;
    EXPECT_GT(document.value("milliseconds", 0.0), 0.0) << document;
    EXPECT_NE(document.value("library", "").find("fixture-wrong-magic"), std::string::npos) << document;
    EXPECT_EQ(document.value("seed", 0), 17) << document;
    EXPECT_EQ(document.value("passed", -1), 1) << document;
    EXPECT_EQ(document.value("failed", -1), 1) << document;
    EXPECT_EQ(document.value("skipped", -1), 0) << document;

    const auto failed = checkEntry(document, "records.processing");
    keys.clear();
    for (const auto& [key, value] : failed.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "outcome", "module", "moduleName", "proves", "message",
                                              "expected", "got", "milliseconds", "output", "outputBytes", "reproduce"}))
        << failed;
    EXPECT_FALSE(checkEntry(document, "records.gui").contains("reproduce")) << "only a failure has one";
    EXPECT_EQ(failed.value("outcome", ""), "FAIL") << failed;
    EXPECT_EQ(failed.value("module", -1), 0) << failed;
    EXPECT_EQ(failed.value("expected", ""), "0x5345504C") << failed;
    EXPECT_EQ(failed.value("got", ""), "0x5345504E") << failed;
    EXPECT_TRUE(failed.at("milliseconds").is_number()) << failed;
    EXPECT_EQ(checkEntry(document, "records.gui").value("outcome", ""), "PASS") << document;
    EXPECT_LE(failed.value("milliseconds", 0.0), document.value("milliseconds", 0.0)) << document;
}

// The words of a command as a POSIX shell reads them, single quotes only.
std::vector<std::string> shellWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : command) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// A failure's reproducing command, run as given, fails the same way, for the
// module it names only.
TEST(ValidatorTest, ReproducingCommandReproducesTheFailure) {
    const ProgramRun run =
        runHost({"check", fixtureLibrary("second-module-broken"), "--seed", seed, "--json", "--only", "records.*"});
    nlohmann::ordered_json failed;
    for (const auto& check : documentOf(run).value("checks", nlohmann::ordered_json::array())) {
        if (check.value("name", "") == "records.processing" && check.value("module", -1) == 1) {
            failed = check;
        }
    }
    ASSERT_EQ(failed.value("outcome", ""), "FAIL") << run.out;
    const std::string command = failed.value("reproduce", "");
    std::vector<std::string> words = shellWords(command);
    ASSERT_GE(words.size(), 3u) << command;
    EXPECT_EQ(words[0], "zintrel-host") << command;
    EXPECT_NE(command.find("--module 1"), std::string::npos) << command;
    words.erase(words.begin());
    const CheckOutput again = CheckOutput::of(runHost(words));
    EXPECT_EQ(again.outcomes, (std::map<std::string, std::string>{{"records.processing@1", "FAIL"}})) << command;
    if (again.lines.count("records.processing@1") != 0) {
        EXPECT_NE(again.lines.at("records.processing@1").find(failed.value("message", "?")), std::string::npos)
            << again.lines.at("records.processing@1");
        EXPECT_NE(again.lines.at("records.processing@1").find("--module 1"), std::string::npos);
    }
}

TEST(ValidatorTest, ModuleRunsOneModulesChecksAndTheLibrarys) {
    const ProgramRun run = runHost({"check", fixtureLibrary("two-modules"), "--seed", seed, "--module", "1", "--only",
                                    "load.exports:modules.list:records.processing:gui.pin-changes"});
    const CheckOutput output = CheckOutput::of(run);
    EXPECT_EQ(output.outcomes, (std::map<std::string, std::string>{{"gui.pin-changes@1", "PASS"},
                                                                   {"load.exports", "PASS"},
                                                                   {"modules.list", "PASS"},
                                                                   {"records.processing@1", "PASS"}}))
        << run.out;
    EXPECT_EQ(run.status, 0) << run.out;

    const ProgramRun past = runHost({"check", fixtureLibrary("two-modules"), "--module", "2"});
    EXPECT_EQ(past.status, 2);
    EXPECT_EQ(past.errLines(),
              std::vector<std::string>{"zintrel-host: check: --module 2: the library lists 2 modules"});
    EXPECT_EQ(past.out.find("passed"), std::string::npos) << past.out;
}

// Each check's name and what it proves, one a line, as the checks' own
// reports give them; no library is needed.
TEST(ValidatorTest, ListChecksNamesEachCheckAndWhatItProves) {
    const ProgramRun list = runHost({"check", "--list-checks"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const std::regex row(R"(^([a-z]+\.[a-z-]+) +(for each module: )?(.+)$)");
    std::map<std::string, std::string> proves;
    for (const std::string& line : list.outLines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, row)) << line;
        EXPECT_TRUE(proves.emplace(match[1], match[3]).second) << "listed twice: " << line;
    }
    const ProgramRun run =
        runHost({"check", fixtureLibrary("two-modules"), "--json", "--only", "load.exports:modules.list:records.gui"});
    const auto document = documentOf(run);
    ASSERT_TRUE(document.is_object() && document.contains("checks")) << run.out;
    for (const auto& check : document["checks"]) {
        const std::string name = check.value("name", "");
        ASSERT_EQ(proves.count(name), 1u) << name << " is listed\n" << list.out;
        EXPECT_EQ(proves.at(name), check.value("proves", "")) << name;
    }
    EXPECT_EQ(document["checks"].size(), 4u) << "records.gui for each of the two modules";
    EXPECT_EQ(proves.count("gui.long-texts"), 1u) << list.out;
}

TEST(ValidatorTest, JsonAndJunitXmlCarrySkips) {
    const auto file = temporaryFileOfThisProcess("junit-skips.xml");
    const ProgramRun run = runHost({"check", fixtureLibrary("no-gui-pins"), "--json", "--junit-xml", file.string(),
                                    "--only", "records.processing:gui.report-back"});
    EXPECT_EQ(run.status, 0) << run.out;
    const auto document = documentOf(run);
    const auto skipped = checkEntry(document, "gui.report-back");
    EXPECT_EQ(skipped.value("outcome", ""), "SKIP") << skipped;
    EXPECT_EQ(skipped.value("message", ""), "the module declares no GUI pin") << skipped;
    EXPECT_EQ(document.value("passed", -1), 1) << document;
    EXPECT_EQ(document.value("failed", -1), 0) << document;
    EXPECT_EQ(document.value("skipped", -1), 1) << document;
    const std::string xml = takeFile(file);
    EXPECT_NE(xml.find("tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"gui.report-back\" time=\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<skipped message=\"the module declares no GUI pin\"/>"), std::string::npos) << xml;
}

TEST(ValidatorTest, JunitXmlNamesFailuresAndErrors) {
    const auto file = temporaryFileOfThisProcess("junit.xml");
    const ProgramRun run = runHost({"check", fixtureLibrary("negative-count-crash"), "--seed", seed, "--junit-xml",
                                    file.string(), "--only", "records.processing:gui.hostile-text-counts"});
    EXPECT_EQ(run.status, 1);
    const std::string xml = takeFile(file);
    EXPECT_NE(xml.find("tests=\"2\" failures=\"0\" errors=\"1\" skipped=\"0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"zintrel-host.records.module-0\" name=\"records.processing\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"gui.hostile-text-counts\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<error type=\"CRASH\""), std::string::npos) << xml;
}

// A module's texts made to bend the report (a line break and a forged line,
// escape sequences, a bell, bytes that are not UTF-8, 60 000 characters) and
// bytes of the same kind printed at load: the text report keeps each line in
// its place, the JSON document parses and carries the texts, and the JUnit
// file is well-formed XML.
TEST(ValidatorTest, ModuleTextsBendNoReport) {
    const auto file = temporaryFileOfThisProcess("junit-hostile.xml");
    const std::string library = fixtureLibrary("hostile-texts");
    std::vector<std::string> arguments = checkArguments(library);
    arguments.insert(arguments.end(), {"--junit-xml", file.string()});
    const ProgramRun text = runHost(arguments);
    expectEveryCheckPassed(text, skippedWhenNothingIsPosted);
    EXPECT_EQ(utf8Problem(text.out), "") << "the text report is UTF-8";
    int pinChangeLines = 0;
    for (const std::string& line : text.outLines()) {
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "no raw control byte: " << line.substr(0, 300);
        }
        pinChangeLines += line.starts_with("PASS    gui.pin-changes") ? 1 : 0;
        EXPECT_TRUE(line.starts_with("PASS    ") || line.starts_with("SKIP    events.posted-calls ") ||
                    line.starts_with(" ") || line.starts_with("zintrel-host check ") ||
                    line.find(" passed, ") != std::string::npos)
            << "no line of the library's at column 0: " << line.substr(0, 300);
    }
    EXPECT_EQ(pinChangeLines, 1) << "the check's own line only, none forged";
    EXPECT_NE(text.out.find(R"(module 0 "Hostile fixture\nPASS)"), std::string::npos) << text.out.substr(0, 3000);

    const std::string xml = takeFile(file);
    EXPECT_EQ(xmlWellFormednessProblem(xml), "") << xml.substr(0, 3000);
    EXPECT_NE(xml.find("<system-out>"), std::string::npos) << "what the library printed is in the file";

    arguments.push_back("--json");
    const ProgramRun json = runHost(arguments);
    EXPECT_EQ(json.status, 0) << json.err;
    const auto document = documentOf(json);
    EXPECT_EQ(document.value("failed", -1), 0) << json.out.substr(0, 3000);
    const auto module = checkEntry(document, "properties.module");
    const std::string name = module.value("moduleName", "");
    EXPECT_TRUE(name.starts_with("Hostile fixture\nPASS    gui.pin-changes")) << name.substr(0, 200);
    EXPECT_GE(name.size(), 60000u) << "the whole name";
    EXPECT_EQ(utf8Problem(name), "");
    EXPECT_EQ(utf8Problem(checkEntry(document, "load.exports").value("output", "")), "");
}

#if !defined(_WIN32)

// What the host printed on a terminal of its own: a pseudo-terminal for its
// standard output, `variables` set for it.
std::string onTerminal(const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& variables) {
    std::vector<std::string> texts = {hostProgram()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // Made before the fork, as other threads may hold the allocator's lock.
    std::vector<std::string> environment = {"TERM=xterm"};
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("TERM=") && !text.starts_with("NO_COLOR=")) {
            environment.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    for (ssize_t got = 0; child > 0 && (got = read(terminal, buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    return output;
}

TEST(ValidatorTest, TerminalGetsProgressAndColourUnlessDeclined) {
    const std::vector<std::string> arguments = {
        "check",  fixtureLibrary("wrong-magic"),    "--seed",    seed,
        "--only", "records.processing:records.gui", "--timeout", generousTimeout};
    const std::string coloured = onTerminal(arguments, {{"NO_COLOR", ""}});
    EXPECT_NE(coloured.find("\r[1/2] records.processing (module 0 \"Validator fixture\") ..."), std::string::npos)
        << coloured;
    EXPECT_NE(coloured.find("\r\033[K"), std::string::npos) << "the progress line is cleared: " << coloured;
    EXPECT_NE(coloured.find("\033[1;31mFAIL\033[0m    records.processing"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\033[32mPASS\033[0m    records.gui"), std::string::npos) << coloured;

    const std::string declined = onTerminal(arguments, {{"NO_COLOR", "1"}});
    EXPECT_NE(declined.find("[2/2] records.gui"), std::string::npos) << "progress stays: " << declined;
    EXPECT_EQ(declined.find("\033[3"), std::string::npos) << declined;
    EXPECT_EQ(declined.find("\033[1;3"), std::string::npos) << declined;
    EXPECT_NE(declined.find("FAIL    records.processing"), std::string::npos) << declined;
}

#endif

} // namespace
} // namespace zintrel::test
