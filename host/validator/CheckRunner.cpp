/*
 * Runs one check and turns what happens into a single result. `run` either calls `runHere` in this
 * process or goes through `runIsolated`, which has the sandbox run `runSandboxed` in a child; that
 * resolves the check by its run name, calls the same `runHere` and answers with the result as
 * JSON. `judged` then reads how the child ended: a fitting answer is taken as it is, anything else
 * becomes a failure, a crash or a timeout. Within `runHere` a pass or a skip can still turn into a
 * failure, first through contract faults, then through threads left running.
 */
#include "host/validator/CheckRunner.h"

#include "host/isolation/ChildEndText.h"
#include "host/isolation/ContractFaultText.h"
#include "host/isolation/ThreadCensus.h"
#include "host/kit/LibraryFault.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"

#include <cmath>
#include <chrono>
#include <exception>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

CheckResult resultOf(const Check& check, CheckOutcome outcome, std::string message) {
    CheckResult result;
    result.name = check.name;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

// The handlers for failures and skips have to come before the one for `std::exception`, from which
// both derive, or they would be reported as a check that could not go on. Module names are taken
// only from a check that ran to its end.
CheckResult outcomeOf(const Check& check, CheckContext& context) {
    try {
        check.run(context);
        CheckResult result = resultOf(check, CheckOutcome::pass, context.notes());
        result.modules = context.listedModuleNames();
        return result;
    } catch (const CheckFailure& failure) {
        CheckResult result = resultOf(check, CheckOutcome::fail, failure.what());
        result.expected = failure.expected();
        result.got = failure.got();
        return result;
    } catch (const CheckSkipped& skipped) {
        return resultOf(check, CheckOutcome::skip, skipped.what());
    } catch (const LibraryFault& fault) {
        CheckResult result = resultOf(check, CheckOutcome::fail, fault.what());
        result.expected = "nothing escapes the library";
        result.got = "an exception";
        return result;
    } catch (const std::exception& error) {
        return resultOf(check, CheckOutcome::fail, std::string("the check could not go on: ") + error.what());
    }
}

// The check's outcome, and for a check that found nothing wrong (passed, or
// skipped after it had made what it could) the threads the library left
// running, looked for while the library is still loaded (a library that
// ends its threads only as it is unloaded has kept them between calls).
CheckResult recorded(const Check& check, const std::string& libraryPath, std::uint64_t seed, const ThreadCensus& census,
                     const JournalWords& words, std::vector<LingeringThread>& lingering) {
    // The context lives until this function returns, so the threads are looked for before it goes
    // and after the check's own verdict is known.
    CheckContext context(libraryPath, seed, check.name, check.module);
    CheckResult result = outcomeOf(check, context);
    if (result.outcome == CheckOutcome::pass || result.outcome == CheckOutcome::skip) {
        lingering = census.lingering();
    }
    // A thread still running in the library's code would bring the process down if that code were
    // unmapped, so this comes before the context is destroyed.
    if (!lingering.empty()) {
        ThreadCensus::keepLoaded(words.image.base);
    }
    return result;
}

// A check that found nothing wrong itself fails all the same when the library
// broke the contract while it ran: with the first such fault, and how many came.
void failOnFirstFault(const ContractJournal& journal, CheckResult& result) {
    // Without a fault the result stays as it is. Otherwise the fault's words replace the message,
    // so a pass loses its measurements and a skip its reason.
    std::optional<FaultWords> words = describeFirstFault(journal);
    if (!words) {
        return;
    }
    result.outcome = CheckOutcome::fail;
    result.message = std::move(words->what);
    result.expected = std::move(words->expected);
    result.got = std::move(words->got);
}

void failOnLingeringThreads(const std::vector<LingeringThread>& lingering, CheckResult& result) {
    if (lingering.empty()) {
        return;
    }
    result.outcome = CheckOutcome::fail;
    result.message = lingeringThreadsText(lingering);
    result.expected = "no thread of the library's left running";
    result.got = counted(static_cast<std::int64_t>(lingering.size()), "thread");
}

// The verdict from how the check's child ended: the result it answered, or
// what the sandbox saw instead, told with the child's crash record when
// there is one.
CheckResult judged(const Check& check, const SandboxEnd& end, double timeoutSeconds, const std::string& libraryPath) {
    // `crashText` takes a record in any case, so an empty one stands in when the child left none.
    const CrashRecord none{};
    const CrashRecord& crash = end.crash ? *end.crash : none;
    // The journal and the child's tail are added only when there is a crash record; without one
    // the plain sentence stands.
    const auto told = [&](const std::string& what) {
        return end.crash ? endText(what, crash.journal, end.child.tail) : what;
    };
    switch (end.kind) {
    case SandboxEnd::Kind::notStarted: return resultOf(check, CheckOutcome::fail, end.child.how);
    case SandboxEnd::Kind::timedOut:
        return resultOf(check, CheckOutcome::timeout, told("no result within " + secondsText(timeoutSeconds)));
    case SandboxEnd::Kind::answered:
        // An answer counts only if it can be read and names this very check; a result for another
        // check is a failure, whatever its outcome.
        if (std::optional<CheckResult> result = checkResultFrom(end.answer); result && result->name == check.name) {
            return *result;
        }
        return resultOf(check, CheckOutcome::fail, "the check's child answered no result for the check");
    case SandboxEnd::Kind::terminated: return resultOf(check, CheckOutcome::crash, told(terminateText));
    case SandboxEnd::Kind::spoiled: {
        CheckResult result = resultOf(check, CheckOutcome::fail, end.problem);
        result.expected = "one result with this run's token";
        result.got = "none that can be taken";
        return result;
    }
    case SandboxEnd::Kind::crashed:
        return resultOf(check, CheckOutcome::crash, crashText(end.child.how, crash, libraryPath, end.child.tail));
    case SandboxEnd::Kind::silent:
        return resultOf(check, CheckOutcome::crash,
                        told("the check's process ended with " + end.child.how + " and no result"));
    }
    // Reached only by a kind the switch does not list, which counts as a failure and not as a
    // pass.
    return resultOf(check, CheckOutcome::fail, end.child.how);
}

} // namespace

const SandboxJobKind CheckRunner::sandboxJob{"check", &CheckRunner::runSandboxed, ChannelOpening::whenAnswering};

CheckResult CheckRunner::runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed,
                                 JournalWords& words) {
    // Every thread alive before the library is loaded is the validator's.
    const ThreadCensus census;
    // Recording lasts until this function returns, so a fault noted while `recorded` lets go of
    // its context is still found below.
    ContractJournal journal(words);
    const ContractJournal::Recording recording(journal);
    std::vector<LingeringThread> lingering;
    CheckResult result = recorded(check, libraryPath, seed, census, words, lingering);
    // The check's own failure comes first, then the first contract fault, then the threads. The
    // test is repeated because `failOnFirstFault` may just have changed the outcome: a pass with
    // one fault and two threads left running reports the fault alone.
    if (!result.broke()) {
        failOnFirstFault(journal, result);
    }
    if (!result.broke()) {
        failOnLingeringThreads(lingering, result);
    }
    return result;
}

nlohmann::json CheckRunner::runSandboxed(const nlohmann::json& arguments, JobPlace& place) {
    const std::string runName = arguments.value("check", "");
    const std::optional<Check> check = CheckSuite::resolve(runName);
    if (!check) {
        // The name asked for goes into a blank check, so that the failure still says which run it
        // belongs to.
        Check unknown;
        unknown.name = runName;
        return carriedResult(resultOf(unknown, CheckOutcome::fail, "no check named " + runName));
    }
    // The type of the default decides how the seed is read: with a plain 0 it would be read as an
    // `int`, and a large seed would lose its upper bits.
    return carriedResult(
        runHere(*check, arguments.value("library", ""), arguments.value("seed", std::uint64_t{0}), place.words));
}

CheckResult CheckRunner::run(const Check& check) {
    // The clock covers all that the check costs, including the making of the sandbox for the first
    // check that runs in a child.
    const auto start = Clock::now();
    JournalWords words;
    CheckResult result =
        settings.inProcess ? runHere(check, settings.libraryPath, settings.seed, words) : runIsolated(check);
    result.name = check.name;
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Rounds to whole microseconds: 12.3456789 ms is scaled to 12345.6789, rounded to 12346 and
    // becomes 12.346 ms.
    result.milliseconds = static_cast<double>(std::llround(took * 1000.0)) / 1000.0;
    return result;
}

CheckResult CheckRunner::runIsolated(const Check& check) {
    // A run that stays in process makes no sandbox; later checks in children reuse the first one.
    if (!sandbox) {
        sandbox.emplace();
    }
    // The run name is sent, not the plain name, since `CheckSuite::resolve` in the child reads a
    // module's index from behind its `@`.
    const nlohmann::json arguments = {
        {"check", check.runName()}, {"library", settings.libraryPath}, {"seed", settings.seed}};
    const SandboxEnd end = sandbox->run(sandboxJob, arguments, settings.timeoutSeconds);
    CheckResult result = judged(check, end, settings.timeoutSeconds, settings.libraryPath);
    // Set after `judged`, which returns a whole new result. The child's answer does not carry
    // these fields, so they are filled from what was caught, however the child ended.
    result.output = printable(end.child.output);
    result.outputBytes = end.child.outputBytes;
    return result;
}

} // namespace zintrel::host
