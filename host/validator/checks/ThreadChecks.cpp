// Threads: a library's exports answer on any thread, several at once, while
// instances made earlier are in use on the thread that loaded it.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/BoundedCopy.h"
#include "host/kit/LibraryFault.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zintrel::host {

namespace {

// Makes and ends instances on several threads while the loading thread keeps using two of its own.
// concurrentCreation first gathers the reference answers in Expected, then starts threads that run
// createOnThread, each with an EmulatedHost of its own, and meanwhile calls driveOnce in a loop.
// The threads share Expected, which stays unchanged once they run, and the locked LiveRecords and
// FirstFailure. The first failure stops the loops on all threads, and it is thrown on the loading
// thread after the others have been joined.
constexpr int creatingThreads = 4;
constexpr int roundsPerThread = 40;
// The loading thread drives its instances at least this often, and goes on
// while the creating threads run, up to the most.
constexpr int leastDrivingRounds = 20;
constexpr int mostDrivingRounds = 2000;

constexpr auto processingType = InstanceType::processing;
constexpr auto guiType = InstanceType::gui;
constexpr auto pinChanged = codeNumber(GuiOpcode::guiPinChanged);

// The record words an instance comes back with, which must not depend on
// the thread that made it.
struct RecordShape {
    std::uint32_t magic = 0;
    std::int32_t version = 0;
    std::int32_t hostData = 0;

    // Reads the record in place, so the instance must still be alive.
    static RecordShape of(const void* record, InstanceType type) {
        if (type == processingType) {
            const auto* processing = static_cast<const SEModuleRecord*>(record);
            return {processing->magic, processing->version, processing->hostData};
        }
        const auto* gui = static_cast<const SEGUIRecord*>(record);
        return {gui->magic, gui->version, gui->hostData};
    }
};

// What every thread must be told, read once on the loading thread.
struct Expected {
    std::int32_t module;
    // The number of modules, which is the first index without one: with three modules, 0 to 2 are
    // valid and this is 3.
    std::int32_t firstIndexPast;
    std::string id;
    std::string name;
    std::vector<DeclaredPin> declarations;
    std::int32_t processingSlots;
    // Both shapes are left empty by expectedFor and filled in by concurrentCreation before a
    // thread starts, since they need live instances.
    RecordShape processing;
    RecordShape gui;
};

// The records of every instance alive now, on any thread: a library must
// never hand one to two instances.
class LiveRecords {
public:
    // Returns false when the record is already listed, which means that two live instances share
    // it.
    bool add(const void* record) {
        const std::lock_guard lock(mutex);
        return records.insert(record).second;
    }
    void remove(const void* record) {
        const std::lock_guard lock(mutex);
        records.erase(record);
    }

private:
    std::mutex mutex;
    std::set<const void*> records;
};

// The first failure of any thread, with the thread it came on.
class FirstFailure {
public:
    // Must be called from inside a catch handler: the bare throw below raises the current
    // exception again to learn its type, and without one it would terminate the program. Later
    // failures still set stopping but do not replace the first.
    void keep(const std::string& thread) noexcept {
        const std::lock_guard lock(mutex);
        stopping = true;
        if (failure) {
            return;
        }
        try {
            throw;
        } catch (const CheckFailure& caught) {
            failure = CheckFailure(thread + ": " + caught.what(), caught.expected(), caught.got());
        } catch (const LibraryFault& fault) {
            failure = CheckFailure(thread + ": " + fault.what(), "nothing escapes the library", "an exception");
        } catch (const std::exception& error) {
            failure = CheckFailure(thread + ": the check could not go on: " + error.what(), "", "");
        } catch (...) {
            failure = CheckFailure(thread + ": the check could not go on", "", "");
        }
    }
    bool stopped() const noexcept { return stopping; }
    // Reads failure without taking the lock, so the creating threads must have been joined before
    // this is called.
    void throwIfAny() const {
        if (failure) {
            throw *failure;
        }
    }

private:
    mutable std::mutex mutex;
    std::atomic<bool> stopping = false;
    std::optional<CheckFailure> failure;
};

// Sets up the loading thread's host and those of the creating threads alike, so that differing
// answers cannot come from differing hosts. The request log is off because this check reads
// breaches instead.
void prepare(EmulatedHost& host, const Expected& expected) {
    host.setLogging(false);
    host.declarePins(expected.module, expected.declarations);
    host.setAnswers({.pinCount = expected.processingSlots});
    host.setStartingValues(0.5f, 2, u"one,two,three,four");
}

// Requests naming a record the host never handed out, or one already ended:
// an instance that took another's host, or another thread's record. (What
// an instance asks while it is made is records.creation-silent's affair.)
void expectOwnRecords(const EmulatedHost& host, const std::string& where) {
    for (const Breach& breach : host.breaches()) {
        expectTrue(breach.kind != BreachKind::unknownRecord && breach.kind != BreachKind::endedRecord, where,
                   "every request naming its own instance's record", breachName(breach.kind));
    }
}

void expectProperties(EmulatedHost& host, const Expected& expected, const std::string& where) {
    // Zeroed first, so an id or name the library does not fill in stays null and fails below.
    ModuleProperties properties{};
    const std::string call = where + ": getModuleProperties(" + std::to_string(expected.module) + ")";
    const std::int32_t answer = host.getModuleProperties(expected.module, &properties);
    expectEqual(call, 1, answer);
    bool terminated = false;
    // The null test guards the copy, and terminated comes last because boundedCopy sets it; text
    // without an end within the bound fails even if the part copied matches.
    expectTrue(properties.id != nullptr && boundedCopy(properties.id, longestModuleText, terminated) == expected.id &&
                   terminated,
               call + ": id", "\"" + expected.id + "\", as on the loading thread", "another");
    expectTrue(properties.name != nullptr &&
                   boundedCopy(properties.name, longestModuleText, terminated) == expected.name && terminated,
               call + ": name", "\"" + expected.name + "\", as on the loading thread", "another");
    ModuleProperties past{};
    expectEqual(where + ": getModuleProperties(" + std::to_string(expected.firstIndexPast) + ")", 0,
                host.getModuleProperties(expected.firstIndexPast, &past));
}

// One instance made, checked, put to work and ended on a creating thread.
void liveOnce(EmulatedHost& host, const Expected& expected, InstanceType type, std::int32_t hostData, LiveRecords& live,
              const std::string& where) {
    const auto typeCode = static_cast<std::int32_t>(type);
    const std::string call =
        where + ": makeModule(" + std::to_string(expected.module) + ", " + std::to_string(typeCode) + ")";
    // Breaches left by earlier instances have to be judged now, because the clearing after
    // makeModule discards them along with those of the creation.
    expectOwnRecords(host, where + ": the requests before");
    void* record = host.makeModule(expected.module, typeCode, hostData);
    host.clearBreaches();
    expectTrue(record != nullptr, call, "a record", "null");
    const bool own = live.add(record);
    // Ends the instance on each way out, a failed expectation included. The record leaves the live
    // list before it ends, as the library may give the same address to another thread straight
    // afterwards. When own is false the entry belongs to another instance and stays.
    struct Ending {
        EmulatedHost& host;
        LiveRecords& live;
        void* record;
        bool own;
        ~Ending() {
            if (own) {
                live.remove(record);
            }
            try {
                host.end(record);
            } catch (...) {
                // What the ending let out is this check's failure only if nothing failed first.
            }
        }
    } ending{host, live, record, own};
    expectTrue(own, call, "a record no other live instance has", "the record of one alive on another thread");
    const RecordShape shape = RecordShape::of(record, type);
    const RecordShape& reference = type == processingType ? expected.processing : expected.gui;
    expectEqual(call + ": magic", reference.magic, shape.magic);
    expectEqual(call + ": version", reference.version, shape.version);
    // hostData is compared with the value passed in and not with the reference, as it differs from
    // one round to the next.
    expectEqual(call + ": hostData", hostData, shape.hostData);
    if (type == processingType) {
        const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::open));
        expectEqual(call + ": opcode 0", 0, answer);
    }
}

void createOnThread(const LoadedLibrary& library, const Expected& expected, int thread, LiveRecords& live,
                    FirstFailure& failures) {
    const std::string name = "creating thread " + std::to_string(thread + 1) + " of " + std::to_string(creatingThreads);
    // An exception leaving a thread's function would terminate the program, so whatever is thrown
    // here goes to failures.
    try {
        EmulatedHost host(library);
        prepare(host, expected);
        for (int round = 0; round < roundsPerThread && !failures.stopped(); ++round) {
            const std::string where = "round " + std::to_string(round + 1);
            expectProperties(host, expected, where);
            // Gives each thread a range of its own: the second thread's sixth round uses 0x200 + 5
            // = 0x205. With 40 rounds the ranges do not meet, and the loading thread's 0x55 and
            // 0x56 lie below them.
            const std::int32_t hostData = 0x100 * (thread + 1) + round;
            liveOnce(host, expected, processingType, hostData, live, where);
            liveOnce(host, expected, guiType, hostData, live, where);
        }
        // liveOnce looks at breaches before it makes the next instance, so those of the last one
        // are still to be judged here.
        expectOwnRecords(host, "its instances' requests");
    } catch (...) {
        failures.keep(name);
    }
}

// One round of the loading thread's work with its instances: every GUI pin
// changed with values from the seed, and the declarations read again.
void driveOnce(CheckContext& context, EmulatedHost& host, void* gui, void* processing, const Expected& expected,
               const std::string& where) {
    context.drawGuiValues(host, gui);
    for (const std::int32_t pin : context.guiPins()) {
        expectEqual(where + ": opcode 7 for pin " + std::to_string(pin), 0, host.dispatch(gui, pinChanged, pin));
    }
    // The walk must reach its end as well as give the right count; what each declaration says is
    // not compared.
    const auto [read, ended] = host.readDeclarations(processing);
    expectTrue(ended && read.size() == expected.declarations.size(), where + ": the opcode 6 walk",
               counted(static_cast<std::int64_t>(expected.declarations.size()), "declaration") +
                   ", as before the threads started",
               counted(static_cast<std::int64_t>(read.size()), "declaration") + (ended ? "" : " and no end"));
}

Expected expectedFor(CheckContext& context) {
    LibraryModule module = context.modules().at(static_cast<std::size_t>(context.module()));
    return Expected{.module = context.module(),
                    .firstIndexPast = static_cast<std::int32_t>(context.modules().size()),
                    .id = module.id,
                    .name = module.name,
                    .declarations = context.declarations(),
                    .processingSlots = context.processingSlots(),
                    .processing = {},
                    .gui = {}};
}

void concurrentCreation(CheckContext& context) {
    Expected expected = expectedFor(context);
    EmulatedHost host(context.library());
    prepare(host, expected);
    void* gui = context.createdOrFail(host, guiType, 0x55);
    void* processing = context.createdOrFail(host, processingType, 0x56);
    host.clearBreaches();
    expected.gui = RecordShape::of(gui, guiType);
    expected.processing = RecordShape::of(processing, processingType);
    host.dispatch(processing, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f);

    LiveRecords live;
    // The loading thread's two records are listed before the threads start, so that handing out
    // either of them again is noticed.
    live.add(gui);
    live.add(processing);
    FirstFailure failures;
    // Starts at the full count instead of being raised by each thread, so the loop below cannot
    // see zero before the threads have begun.
    std::atomic<int> creating = creatingThreads;
    int rounds = 0;
    {
        std::vector<std::thread> threads;
        // Declared after the vector and so destroyed before it: destroying a std::thread that was
        // not joined terminates the program. This also covers an exception while threads are being
        // started.
        struct Joining {
            std::vector<std::thread>& threads;
            ~Joining() {
                for (std::thread& thread : threads) {
                    thread.join();
                }
            }
        } joining{threads};
        const LoadedLibrary& library = context.library();
        for (int thread = 0; thread < creatingThreads; ++thread) {
            // thread is captured by value because the loop changes it while the new thread runs.
            // The decrement is reached after a failure too, as createOnThread catches what is
            // thrown.
            threads.emplace_back([&, thread] {
                createOnThread(library, expected, thread, live, failures);
                --creating;
            });
        }
        try {
            // After 20 rounds the loop ends once creating is 0; while a thread still runs it goes
            // on, to 2000 rounds at most. A failure on any thread ends it at once.
            while (!failures.stopped() &&
                   (rounds < leastDrivingRounds || (creating > 0 && rounds < mostDrivingRounds))) {
                ++rounds;
                driveOnce(context, host, gui, processing, expected, "round " + std::to_string(rounds));
            }
        } catch (...) {
            // Keeping the failure here sets the stop flag, so the creating threads finish early
            // and the join does not wait for all their rounds.
            failures.keep("the loading thread, while the others created instances");
        }
    }
    failures.throwIfAny();
    // After the others have ended what they made, the loading thread's
    // instances still work: they change pins, declare, and open.
    const std::string after = "the loading thread, after the others ended their instances";
    driveOnce(context, host, gui, processing, expected, after);
    expectEqual(after + ": opcode 0", 0, host.dispatch(processing, codeNumber(ProcessingOpcode::open)));
    expectOwnRecords(host, "the loading thread's instances' requests");
    host.end(gui);
    host.end(processing);
    // Counts the planned instances, which were all made if this line is reached: two sides, 4
    // threads and 40 rounds give 320.
    context.note(std::to_string(creatingThreads) + " threads, " +
                 counted(std::int64_t{2} * creatingThreads * roundsPerThread, "instance") +
                 " made and ended while the loading "
                 "thread drove its two in " +
                 counted(rounds, "round"));
}

} // namespace

// The description takes its numbers from the constants above, so changing those changes the text
// too.
void addThreadChecks(std::vector<Check>& checks) {
    checks.push_back(moduleCheck(
        "threads.concurrent-creation",
        std::to_string(creatingThreads) + " threads at once each ask getModuleProperties and make, open and end " +
            std::to_string(roundsPerThread) +
            " instances per side, while the loading thread changes pins of a "
            "GUI-side instance and reads a processing-side one's declarations: every answer is as on one thread, "
            "every record its own, and the loading thread's instances still work",
        &concurrentCreation));
}

} // namespace zintrel::host
