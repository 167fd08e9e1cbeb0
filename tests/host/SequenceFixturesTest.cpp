// The fixtures whose bug only an order of host actions shows: `check`, whose
// scenarios are fixed, passes every one of them, and the shortest sequence
// each is known by, played through the kit, shows the bug; the same actions
// in another order do not.

#include "fixtures/SequenceBugs.h"
#include "host/HostRunner.h"
#include "host/kit/LoadedLibrary.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#elif defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps the count of the bytes it has handed out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <csignal>
#include <malloc.h>
#endif

namespace zintrel::test {
namespace {

using host::HostAnswers;
using host::TextCountAnswer;

constexpr const char* seed = "17";
constexpr std::int32_t listPin = 1;

// The address sanitizer's allocator hides the library's allocations from the
// validator, which then skips its memory checks: they are left out here.
#if defined(__SANITIZE_ADDRESS__)
const std::vector<std::string> unwatchedChecks = {"--exclude", "alloc.*:resources.*"};
#else
const std::vector<std::string> unwatchedChecks = {};
#endif

// Every fixture is checked once, all at the same time, as the broken-rules
// table is.
class SequenceFixtureCheckTest : public ::testing::TestWithParam<fixture::SequenceBug> {
protected:
    static void SetUpTestSuite() {
        std::map<std::string, std::future<ProgramRun>> pending;
        for (const fixture::SequenceBug& bug : fixture::sequenceBugs) {
            pending[bug.fixture] = std::async(std::launch::async, [library = fixtureLibrary(bug.fixture)] {
                std::vector<std::string> arguments = {"check", library, "--seed", seed, "--timeout", generousTimeout};
                arguments.insert(arguments.end(), unwatchedChecks.begin(), unwatchedChecks.end());
                return runHost(arguments);
            });
        }
        for (auto& [fixture, run] : pending) {
            runs[fixture] = run.get();
        }
    }
    static inline std::map<std::string, ProgramRun> runs;
};

TEST_P(SequenceFixtureCheckTest, EveryCheckPasses) {
    const ProgramRun& run = runs.at(GetParam().fixture);
    expectEveryCheckPassed(run, skippedWhenNothingIsPosted);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SequenceFixtureCheckTest, ::testing::ValuesIn(fixture::sequenceBugs),
                         [](const ::testing::TestParamInfo<fixture::SequenceBug>& info) {
                             std::string name = info.param.fixture;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(SequenceBugsTest, EachNamesAFixtureAndItsSteps) {
    for (const fixture::SequenceBug& bug : fixture::sequenceBugs) {
        std::string error;
        EXPECT_TRUE(host::LoadedLibrary::load(fixtureLibrary(bug.fixture), error).has_value()) << error;
        EXPECT_GE(bug.steps.size(), 2u) << bug.fixture;
        EXPECT_NE(std::string(bug.finding), "") << bug.fixture;
    }
}

// A fixture library loaded by path, with the test host on it.
class SequencePlay {
public:
    explicit SequencePlay(const std::string& fixture) : library(load(fixture)), host(*library) {}

    TestHost& kit() noexcept { return host; }
    void* gui() { return made(InstanceType::gui); }
    void* processing() { return made(InstanceType::processing); }

    // A change of the list pin with `text`, request 17 answered as `answer` says.
    void changeList(void* record, const std::u16string& text, TextCountAnswer answer = TextCountAnswer::honest) {
        HostAnswers answers = host.answers();
        answers.textCount = answer;
        host.setAnswers(answers);
        host.guiPin(record, listPin).setText(text);
        EXPECT_EQ(host.reportChange(record, listPin), 0);
    }

    // Opcode 0 with the host counting `pins`.
    void open(void* record, std::int32_t pins) {
        HostAnswers answers = host.answers();
        answers.pinCount = pins;
        host.setAnswers(answers);
        EXPECT_EQ(host.dispatch(record, codeNumber(ProcessingOpcode::open)), 0);
    }

private:
    static host::LoadedLibrary load(const std::string& fixture) {
        std::string error;
        std::optional<host::LoadedLibrary> loaded = host::LoadedLibrary::load(fixtureLibrary(fixture), error);
        if (!loaded) {
            throw std::runtime_error(fixture + ": " + error);
        }
        return std::move(*loaded);
    }
    void* made(InstanceType type) {
        void* record = host.create(type);
        if (record == nullptr) {
            throw std::runtime_error("makeModule refused");
        }
        return record;
    }

    std::optional<host::LoadedLibrary> library;
    TestHost host;
};

// A crash of the library in a child process, as the platform tells it: a
// segmentation fault on Linux (the sanitizer's report in its build), an
// access violation on Windows, where the child ends with the exception's code;
// in the sanitizer build, the sanitizers' report and their exit status.
#if defined(_WIN32)
LONG WINAPI endWithTheExceptionCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
void prepareToCrash() {
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&endWithTheExceptionCode);
}
const auto crashed = ::testing::ExitedWithCode(static_cast<int>(0xC0000005));
constexpr const char* crashWords = "";
#elif defined(__SANITIZE_ADDRESS__)
void prepareToCrash() {}
const auto crashed = ::testing::ExitedWithCode(1);
// The undefined-behaviour sanitizer sees the null pointer first, or the address sanitizer the fault.
constexpr const char* crashWords = "runtime error: .*null pointer|AddressSanitizer: SEGV";
#else
void prepareToCrash() {}
const auto crashed = ::testing::KilledBySignal(SIGSEGV);
constexpr const char* crashWords = "";
#endif

// Plays `sequence` in a child process (this program started again) that must crash in it.
void expectCrash(const std::function<void()>& sequence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepareToCrash();
            sequence();
            std::exit(0);
        },
        crashed, crashWords);
}

std::u16string longList(std::size_t characters) { return host::HostPin::longListText(characters); }

TEST(SequenceFixtureTest, KeptTextBlockCrashesOnLongShortLong) {
    expectCrash([] {
        SequencePlay play("seq-kept-text-block");
        void* a = play.gui();
        play.changeList(a, longList(40000));
        play.changeList(a, u"a,b");
        play.changeList(a, longList(9000));
    });
    // Other orders of the same texts, and a longer last one, are read.
    SequencePlay play("seq-kept-text-block");
    for (const auto& texts : std::vector<std::vector<std::u16string>>{
             {longList(9000), longList(40000), u"a,b"},
             {u"a,b", longList(40000), longList(9000), u"a,b"},
             {longList(40000), u"a,b", longList(50000)},
         }) {
        void* a = play.gui();
        for (const std::u16string& text : texts) {
            play.changeList(a, text);
        }
        EXPECT_EQ(play.kit().end(a), 1);
    }
    EXPECT_TRUE(play.kit().breaches().empty());
}

TEST(SequenceFixtureTest, ReopenWithFewerPinsCrashes) {
    expectCrash([] {
        SequencePlay play("seq-reopen-fewer-pins");
        void* a = play.processing();
        play.open(a, 2);
        play.open(a, 0);
    });
    // Opening once with no pins, or again with as many or more, is sound.
    SequencePlay play("seq-reopen-fewer-pins");
    for (const auto& counts : std::vector<std::vector<std::int32_t>>{{0}, {2, 2}, {0, 2}, {1, 2}}) {
        void* a = play.processing();
        for (const std::int32_t pins : counts) {
            play.open(a, pins);
        }
        EXPECT_EQ(play.kit().end(a), 1);
    }
}

TEST(SequenceFixtureTest, LevelBuffersCrashAtReportBackDepthTwo) {
    const auto change = [](SequencePlay& play, const std::u16string& text, bool reportBack) {
        HostAnswers answers = play.kit().answers();
        answers.reportBack = reportBack;
        play.kit().setAnswers(answers);
        void* a = play.gui();
        play.changeList(a, text);
        return a;
    };
    expectCrash([&change] {
        SequencePlay play("seq-level-buffers-two-deep");
        change(play, longList(600), true);
    });
    // A short list reported back, or a long one not reported back, nests no
    // deeper than the report-back of the module's own write.
    SequencePlay play("seq-level-buffers-two-deep");
    for (const auto& [text, reportBack] :
         std::vector<std::pair<std::u16string, bool>>{{u"one,two,three,four", true}, {longList(600), false}}) {
        void* a = change(play, text, reportBack);
        EXPECT_GE(play.kit().writeCount(), 1);
        EXPECT_LE(play.kit().deepestNesting(), 2);
        EXPECT_EQ(play.kit().end(a), 1);
    }
}

// The bytes the C library's heap holds allocated for the whole process: on
// Windows the library and this program share msvcrt's heap.
std::int64_t heapBytesInUse() {
#if defined(_WIN32)
    _HEAPINFO entry{};
    std::int64_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        used += entry._useflag == _USEDENTRY ? static_cast<std::int64_t>(entry._size) : 0;
    }
    return used;
#elif defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks) + static_cast<std::int64_t>(info.hblkhd);
#endif
}

// The bytes `lives` lives of a GUI-side instance leave allocated, each life
// a pin change of the list pin with the text "a,b" for each of `answers`,
// after a first life that lets the host and the library make what they keep.
std::int64_t bytesLivesKeep(int lives, const std::vector<TextCountAnswer>& answers) {
    SequencePlay play("seq-retry-block-dropped");
    const auto live = [&play](const std::vector<TextCountAnswer>& changes) {
        void* a = play.gui();
        for (const TextCountAnswer answer : changes) {
            play.changeList(a, u"a,b", answer);
        }
        EXPECT_EQ(play.kit().end(a), 1);
    };
    live({TextCountAnswer::honest});
    const std::int64_t before = heapBytesInUse();
    for (int life = 0; life < lives; ++life) {
        live(answers);
    }
    EXPECT_TRUE(play.kit().breaches().empty());
    return heapBytesInUse() - before;
}

TEST(SequenceFixtureTest, RetryBlockLeaksOnlyWhenASoundTextFollowsARefusedOne) {
    constexpr int lives = 16;
    constexpr std::int64_t blockBytes = std::int64_t{4096} * 2;
    const struct {
        const char* name;
        std::vector<TextCountAnswer> answers; // request 17's first answer at each pin change
        bool leaks;
    } cases[] = {
        {"a refused text, then a sound one", {TextCountAnswer::negative, TextCountAnswer::honest}, true},
        {"a text refused with 0, then a sound one", {TextCountAnswer::zero, TextCountAnswer::honest}, true},
        {"a sound text, then a refused one", {TextCountAnswer::honest, TextCountAnswer::negative}, false},
        {"refused texts only", {TextCountAnswer::negative, TextCountAnswer::zero}, false},
        {"sound texts only", {TextCountAnswer::honest, TextCountAnswer::honest}, false},
    };
    for (const auto& entry : cases) {
        if (!entry.leaks) {
            EXPECT_LT(bytesLivesKeep(lives, entry.answers), blockBytes) << entry.name;
            continue;
        }
        // The leaked blocks die with a child process (this program started
        // again), where no leak checker of this program's end counts them.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const std::int64_t kept = bytesLivesKeep(lives, entry.answers);
                std::fprintf(stderr, "%lld bytes kept\n", static_cast<long long>(kept));
                std::fflush(stderr);
                std::_Exit(kept >= lives * blockBytes ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "bytes kept")
            << entry.name;
    }
}

TEST(SequenceFixtureTest, StaleRosterSeatSendsThroughAnEndedRecord) {
    const struct {
        const char* name;
        int alive;     // GUI-side instances made, oldest first
        int ended;     // the one ended first
        int changed;   // the one whose pin changes then
        bool breaches; // whether its requests name the ended record
    } cases[] = {
        {"three alive, the oldest ended, the newest changed", 3, 0, 2, true},
        {"four alive, the oldest ended, the newest changed", 4, 0, 3, true},
        {"three alive, the oldest ended, the middle one changed", 3, 0, 1, false},
        {"three alive, the middle one ended, the newest changed", 3, 1, 2, false},
        {"three alive, the newest ended, the oldest changed", 3, 2, 0, false},
        {"two alive, the oldest ended, the other changed", 2, 0, 1, false},
    };
    for (const auto& entry : cases) {
        SequencePlay play("seq-stale-roster-seat");
        std::vector<void*> records;
        for (int made = 0; made < entry.alive; ++made) {
            records.push_back(play.gui());
        }
        void* ended = records[static_cast<std::size_t>(entry.ended)];
        EXPECT_EQ(play.kit().end(ended), 1) << entry.name;
        play.changeList(records[static_cast<std::size_t>(entry.changed)], u"one,two,three");
        const auto& breaches = play.kit().breaches();
        if (entry.breaches) {
            ASSERT_FALSE(breaches.empty()) << entry.name;
            EXPECT_EQ(breaches.front().kind, host::BreachKind::endedRecord) << entry.name;
            EXPECT_EQ(breaches.front().request.record, ended) << entry.name;
        } else {
            EXPECT_TRUE(breaches.empty()) << entry.name;
        }
        for (void* record : records) {
            if (record != ended) {
                play.kit().end(record);
            }
        }
    }
}

} // namespace
} // namespace zintrel::test
