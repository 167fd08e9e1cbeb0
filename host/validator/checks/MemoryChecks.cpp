// Memory: instances give back what they take, and every operation survives
// running out of memory at each of its allocations, on the thread that loaded
// the library and on another: a host may call any instance from any thread,
// one at a time, and a thread's first use of the library may need memory of
// its own.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/isolation/AllocationMonitor.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"
#include "host/validator/CheckSuite.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/OrdinalText.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zintrel::host {

namespace {

constexpr int lifeCycles = 20;
// No operation of a module should need more allocations than this; a sweep
// that gets this far without the operation completing has found a loop.
constexpr std::int64_t mostAllocations = 5000;

constexpr auto processingType = InstanceType::processing;
constexpr auto guiType = InstanceType::gui;
constexpr auto pinChanged = codeNumber(GuiOpcode::guiPinChanged);

void watchAllocations(CheckContext& context) {
    std::string why;
    if (!AllocationMonitor::watch(context.library(), why)) {
        skip(why); // nothing watched is nothing tested
    }
}

const std::u16string shortList = u"one,two,three,four";

void prepare(CheckContext& context, EmulatedHost& host, const std::u16string& listText = shortList) {
    host.declarePins(context.module(), context.declarations());
    host.setAnswers({.pinCount = static_cast<std::int32_t>(context.declarations().size())});
    host.setStartingValues(0.4f, 2, listText);
}

// A list text longer than a module would read on its stack (more than 8192
// characters with its zero): the text a module must find room for.
std::u16string longList() {
    std::u16string text;
    for (int item = 1; text.size() < 12000; ++item) {
        for (const char c : "item " + std::to_string(item) + ",") {
            text += static_cast<char16_t>(c);
        }
    }
    text.pop_back();
    return text;
}

// Where the library's code runs: on the thread that loaded it, or on a thread
// started for the work (with failures armed, for that thread's allocations
// only), which the caller joins.
enum class Thread { loading, second };
constexpr Thread bothThreads[] = {Thread::loading, Thread::second};

std::string threadName(Thread thread) { return thread == Thread::loading ? "the loading thread" : "a second thread"; }

// Runs `work` where `thread` says. What it throws on a second thread is
// thrown on here once that thread has been joined.
void runOn(Thread thread, const std::function<void()>& work) {
    if (thread == Thread::loading) {
        work();
        return;
    }
    std::exception_ptr thrown;
    std::thread second([&work, &thrown] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    second.join();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

// One full life of an instance of either side, with its work.
void liveOnce(CheckContext& context, EmulatedHost& host, InstanceType type) {
    void* record = context.createdOrFail(host, type);
    if (type == processingType) {
        host.dispatch(record, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f);
        host.dispatch(record, codeNumber(ProcessingOpcode::open));
    } else {
        for (const std::int32_t pin : context.guiPins()) {
            host.dispatch(record, pinChanged, pin);
        }
    }
    host.end(record);
}

// The lives of either side, on either thread: counted on the thread that
// lives them, after a first life there that lets the library set up what it
// keeps for good (on the second thread, what it keeps for that thread).
void instancesGiveBackTheirMemory(CheckContext& context) {
    watchAllocations(context);
    context.declarations();
    for (const InstanceType type : {processingType, guiType}) {
        const std::string side = type == processingType ? "processing-side" : "GUI-side";
        for (const Thread thread : bothThreads) {
            EmulatedHost host(context.library());
            prepare(context, host);
            AllocationMonitor::Counts before;
            AllocationMonitor::Counts after;
            runOn(thread, [&] {
                liveOnce(context, host, type);
                before = AllocationMonitor::threadCounts();
                for (int cycle = 0; cycle < lifeCycles; ++cycle) {
                    liveOnce(context, host, type);
                }
                after = AllocationMonitor::threadCounts();
            });
            const std::int64_t kept = after.live() - before.live();
            expectTrue(kept <= 0, std::to_string(lifeCycles) + " " + side + " life cycles on " + threadName(thread),
                       "every block given back", counted(kept, "block") + " still allocated");
            context.note(side + " on " + threadName(thread) + ": " +
                         counted((after.allocations - before.allocations) / lifeCycles, "allocation") + " per life");
        }
    }
}

// Lives of an instance, after one that lets the library set up what it keeps
// for good, must leave no block allocated.
void expectLivesGiveBack(CheckContext& context, EmulatedHost& host, InstanceType type, int lives,
                         const std::string& which) {
    liveOnce(context, host, type);
    const auto before = AllocationMonitor::counts();
    for (int life = 0; life < lives; ++life) {
        liveOnce(context, host, type);
    }
    const std::int64_t kept = AllocationMonitor::counts().live() - before.live();
    expectTrue(kept <= 0, which, "every block given back", counted(kept, "block") + " still allocated");
}

// The hostile host's answers, which send a module down its paths of refusal
// and early return: request 17 answered every way on the GUI side, and pin
// counts far beyond the declarations on the processing side.
void hostileAnswersLeakNothing(CheckContext& context) {
    watchAllocations(context);
    constexpr int lives = 5;
    int cases = 0;
    if (!context.guiPins().empty()) {
        const std::u16string longText(3000, u'x');
        for (const TextCountCase& answer : textCountCases) {
            for (const std::u16string& text : {std::u16string(u"one,two,three,four"), longText + u",y"}) {
                EmulatedHost host(context.library());
                prepare(context, host);
                HostAnswers answers = host.answers();
                answers.textCount = answer.answer;
                host.setAnswers(answers);
                host.setStartingValues(0.4f, 2, text);
                expectLivesGiveBack(context, host, guiType, lives,
                                    std::to_string(lives) + " GUI-side lives with request 17 answered with " +
                                        answer.name + " for a text of " + std::to_string(text.size()) + " characters");
                ++cases;
            }
        }
    }
    // The largest count is pins.open-huge-counts' own: a module that cannot
    // survive it has failed there.
    for (const std::int32_t count : {1000, 100000}) {
        EmulatedHost host(context.library());
        prepare(context, host);
        host.setAnswers({.pinCount = count});
        expectLivesGiveBack(context, host, processingType, lives,
                            std::to_string(lives) + " processing-side lives opened with a host pin count of " +
                                std::to_string(count));
        ++cases;
    }
    context.note(counted(cases, "host answer") + ", " + std::to_string(lives) + " lives each");
}

// One operation of an allocation sweep: what is set up before the failure is
// armed (on the loading thread), and the operation itself, run with the k-th
// allocation failing, which checks its own answer; with the list text the
// host gives new GUI-side instances, and how the note names it.
struct SweptOperation {
    std::function<void*(EmulatedHost&)> setUp;
    std::function<void(EmulatedHost&, void*& record, const std::string& which)> run;
    std::u16string listText = shortList;
    std::string label = {};
};

// Runs the operation once on `thread` with that thread's k-th allocation
// failing, and answers how many allocations were made to fail. The instance
// is set up and ended on the loading thread. With `checkLeaks`, a block still
// allocated once the instance is ended fails the check.
std::int64_t runWithFailure(CheckContext& context, const SweptOperation& operation, Thread thread, std::int64_t k,
                            bool persistent, bool checkLeaks) {
    const std::string which =
        (thread == Thread::second ? "on a second thread (not the one that loaded the library), " : "") +
        std::string(persistent ? "every allocation from the " : "only the ") + ordinalText(k) + " on failing";
    EmulatedHost host(context.library());
    prepare(context, host, operation.listText);
    const auto before = AllocationMonitor::counts();
    void* record = operation.setUp(host);
    std::int64_t failed = 0;
    runOn(thread, [&] {
        struct Disarm {
            ~Disarm() { AllocationMonitor::clearFailure(); }
        };
        AllocationMonitor::failAllocation(k, persistent);
        const Disarm disarm;
        const auto armed = AllocationMonitor::threadCounts();
        try {
            operation.run(host, record, which);
        } catch (const LibraryFault& fault) {
            fail(which + ": " + fault.what(), "a refusal or a normal answer", "an exception");
        }
        failed = AllocationMonitor::threadCounts().failures - armed.failures;
    });
    if (record != nullptr) {
        host.end(record);
    }
    const std::int64_t kept = AllocationMonitor::counts().live() - before.live();
    expectTrue(!checkLeaks || kept <= 0, which, "nothing left allocated once the instance is ended",
               counted(kept, "block"));
    return failed;
}

// The failure modes swept: only the k-th allocation failing, and every one from
// the k-th on.
constexpr bool failureModes[] = {false, true};
constexpr const char* modesSwept = "single and lasting failures";

// What one sweep found: the most allocations the operation made, and the
// runs it took.
struct SweepTally {
    std::int64_t allocations = 0;
    int runs = 0;
};

// Sweeps the operation on one thread. The library's first exception may come
// when memory has already run out, and must be survived then too: the first
// run fails every allocation. The first failure that throws may also make the
// C++ runtime set up what it keeps for good (its exception handling tables,
// say), and it need not be the first allocation's: a pass with each single
// failure, its leaks uncounted, lets it before the counted passes. On a
// second thread every run has a thread of its own, new to the library.
SweepTally sweepOn(CheckContext& context, const SweptOperation& operation, Thread thread) {
    runWithFailure(context, operation, thread, 1, true, false);
    std::int64_t warming = 1;
    while (warming <= mostAllocations && runWithFailure(context, operation, thread, warming, false, false) != 0) {
        ++warming;
    }
    SweepTally tally;
    for (const bool persistent : failureModes) {
        for (std::int64_t k = 1;; ++k) {
            expectTrue(k <= mostAllocations, "on " + threadName(thread) + ", the " + ordinalText(k) + " allocation",
                       "the operation completes within " + std::to_string(mostAllocations) + " allocations",
                       "it did not");
            ++tally.runs;
            if (runWithFailure(context, operation, thread, k, persistent, true) == 0) {
                tally.allocations = std::max(tally.allocations, k - 1);
                break; // the operation completed without reaching the k-th allocation
            }
        }
    }
    return tally;
}

// Sweeps each operation on the loading thread and on a second one. An
// operation that made no allocation anywhere tested nothing: the check is
// skipped.
void sweep(CheckContext& context, const std::vector<SweptOperation>& operations) {
    watchAllocations(context);
    context.declarations();
    std::int64_t swept = 0;
    for (const SweptOperation& operation : operations) {
        std::string note = operation.label.empty() ? "" : operation.label + ": ";
        for (const Thread thread : bothThreads) {
            const SweepTally tally = sweepOn(context, operation, thread);
            swept += tally.allocations;
            note += (thread == Thread::loading ? "" : ", ") + counted(tally.allocations, "allocation") + " swept in " +
                    counted(tally.runs, "run") + " on " + threadName(thread);
        }
        context.note(note);
    }
    if (swept == 0) {
        skip("the operation made no allocation to fail, on the loading thread or a second one: the sweep tested "
             "nothing");
    }
    context.note(modesSwept);
}

void* nothing(EmulatedHost&) { return nullptr; }

SweptOperation creation(std::int32_t module, InstanceType type) {
    return {&nothing, [module, type](EmulatedHost& host, void*& record, const std::string&) {
                record = host.makeModule(module, static_cast<std::int32_t>(type), 0);
            }};
}

void sweepProcessingCreation(CheckContext& context) { sweep(context, {creation(context.module(), processingType)}); }
void sweepGuiCreation(CheckContext& context) { sweep(context, {creation(context.module(), guiType)}); }

void sweepOpening(CheckContext& context) {
    sweep(context, {{[&context](EmulatedHost& host) {
                         return context.createdOrFail(host, processingType, 0, "before the sweep");
                     },
                     [](EmulatedHost& host, void*& record, const std::string& which) {
                         const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::open));
                         expectTrue(answer == 0, which + ": opcode 0", "answer 0", "answer " + std::to_string(answer));
                     }}});
}

// Pin changes with a short list text and with one too long for a module's
// stack: a module may read the one without allocating, never the other.
void sweepPinChange(CheckContext& context) {
    const auto pins = context.guiPinsOrSkip();
    std::vector<SweptOperation> operations;
    for (const std::u16string& text : {shortList, longList()}) {
        const std::string words = "a list text of " + std::to_string(text.size()) + " characters";
        operations.push_back(
            {[&context](EmulatedHost& host) { return context.createdOrFail(host, guiType, 0, "before the sweep"); },
             [pins, words](EmulatedHost& host, void*& record, const std::string& which) {
                 for (const std::int32_t pin : pins) {
                     const std::int32_t answer = host.dispatch(record, pinChanged, pin);
                     expectTrue(answer == 0, which + ", " + words + ": opcode 7 for pin " + std::to_string(pin),
                                "answer 0", "answer " + std::to_string(answer));
                 }
             },
             text, words});
    }
    sweep(context, operations);
}

} // namespace

void addMemoryChecks(std::vector<Check>& checks) {
    checks.push_back(
        moduleCheck("resources.instance-memory",
                    "20 life cycles per side, each with its work, on the loading thread and on a second one, "
                    "leave no block allocated",
                    &instancesGiveBackTheirMemory));
    checks.push_back(moduleCheck("resources.hostile-answers",
                                 "life cycles under a hostile host (request 17 answered with -1, 0, a huge count and "
                                 "a text without its zero; pin counts of 1000 and 100000) leave no block allocated",
                                 &hostileAnswersLeakNothing));
    checks.push_back(
        moduleCheck("alloc.processing-create",
                    "processing-side creation with the k-th allocation failing (once, and from then on), on the "
                    "loading thread and on a second one, refuses or succeeds, lets nothing out and leaks nothing",
                    &sweepProcessingCreation));
    checks.push_back(
        moduleCheck("alloc.processing-open",
                    "opening with the k-th allocation failing (once, and from then on), on the loading thread "
                    "and on a second one, answers normally, lets nothing out and leaks nothing",
                    &sweepOpening));
    checks.push_back(
        moduleCheck("alloc.gui-create",
                    "GUI-side creation with the k-th allocation failing (once, and from then on), on the loading "
                    "thread and on a second one, refuses or succeeds, lets nothing out and leaks nothing",
                    &sweepGuiCreation));
    checks.push_back(
        moduleCheck("alloc.gui-pin-change",
                    "pin changes with a short and a long list text, with the k-th allocation failing (once, and "
                    "from then on), on the loading thread and on a second one, answer 0, let nothing out and "
                    "leak nothing",
                    &sweepPinChange));
}

} // namespace zintrel::host
