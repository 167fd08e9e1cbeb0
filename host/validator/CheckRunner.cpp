#include "host/validator/CheckRunner.h"

#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"
#include "host/validator/ChildEndText.h"
#include "host/validator/ContractFaultText.h"
#include "host/isolation/ChildProcess.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LibraryFault.h"
#include "host/kit/TextConversion.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* terminateText =
    "std::terminate: an exception reached a function that may not throw, or none caught it";

CheckResult resultOf(const Check& check, CheckOutcome outcome, std::string message) {
    CheckResult result;
    result.name = check.name;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

// The verdict from what the child left on the result channel, and how it
// ended when it left nothing.
// A crash or a hang is told with the child's crash record, when there is one.
CheckResult judged(const Check& check, const ChildEnd& end, const ResultChannel& channel,
                   const std::string& resultPath, double timeoutSeconds, const CrashRecord* record,
                   const std::string& libraryFile) {
    const CrashRecord none{};
    const CrashRecord& crash = record != nullptr ? *record : none;
    if (!end.started) {
        return resultOf(check, CheckOutcome::fail, end.how);
    }
    if (end.timedOut) {
        const std::string what = "no result within " + seconds(timeoutSeconds);
        return resultOf(check, CheckOutcome::timeout,
                        record != nullptr ? endText(what, crash.journal, end.tail) : what);
    }
    const auto text = ResultChannel::collect(resultPath);
    if (!text) {
        return resultOf(check, CheckOutcome::fail, "more than a MiB came on the result channel");
    }
    std::string problem;
    if (auto result = channel.read(*text, check.name, problem)) {
        // A crash the child delivered itself (a terminate) says where it came.
        if (result->outcome == CheckOutcome::crash && record != nullptr) {
            result->message = endText(result->message, crash.journal, end.tail);
        }
        return *result;
    }
    if (!problem.empty()) {
        CheckResult result = resultOf(check, CheckOutcome::fail, problem);
        result.expected = "one result with this run's token";
        result.got = "none that can be taken";
        return result;
    }
    if (!end.exited) {
        return resultOf(check, CheckOutcome::crash, crashText(end.how, crash, libraryFile, end.tail));
    }
    const std::string what = "the check's process ended with " + end.how + " and no result";
    return resultOf(check, CheckOutcome::crash, record != nullptr ? endText(what, crash.journal, end.tail) : what);
}

} // namespace

CheckRunner::CheckRunner(RunSettings settings)
    : settings(std::move(settings)), channel(ResultChannel::freshToken()) {}

CheckResult CheckRunner::runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed,
                                 JournalWords* keptIn) {
    JournalWords ownWords;
    ContractJournal journal(keptIn != nullptr ? *keptIn : ownWords);
    const ContractJournal::Recording recording(journal);
    CheckResult result = runRecorded(check, libraryPath, seed);
    if (!result.broke()) {
        failOnFirstFault(journal, result);
    }
    return result;
}

CheckResult CheckRunner::runRecorded(const Check& check, const std::string& libraryPath, std::uint64_t seed) {
    CheckContext context(libraryPath, seed, check.name, check.module);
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

// A check that found nothing wrong itself fails all the same when the library
// broke the contract while it ran: with the first such fault, and how many came.
void CheckRunner::failOnFirstFault(const ContractJournal& journal, CheckResult& result) {
    std::optional<FaultWords> words = describeFirstFault(journal);
    if (!words) {
        return;
    }
    result.outcome = CheckOutcome::fail;
    result.message = std::move(words->what);
    result.expected = std::move(words->expected);
    result.got = std::move(words->got);
}

CheckResult CheckRunner::run(const Check& check) {
    const auto start = Clock::now();
    CheckResult result = settings.inProcess ? runHere(check, settings.libraryPath, settings.seed) : runIsolated(check);
    result.name = check.name;
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.milliseconds = static_cast<double>(static_cast<long long>(took * 1000.0 + 0.5)) / 1000.0;
    return result;
}

CheckResult CheckRunner::runIsolated(const Check& check) {
    if (!folder) {
        folder = std::make_unique<PrivateFolder>(ResultChannel::freshToken().substr(0, 12));
    }
    if (folder->path().empty()) {
        return resultOf(check, CheckOutcome::fail, "the validator cannot make a private folder for the results");
    }
    const std::string resultPath = folder->file("check-" + std::to_string(++runs) + ".result");
    if (!crashRecord) {
        crashRecord = SharedCrashRecord::make(crashRecordName(channel.runToken()));
    }
    if (crashRecord) {
        crashRecord->clear();
    }
    const ChildEnd end = runChild(check, resultPath);
    CheckResult result = judged(check, end, channel, resultPath, settings.timeoutSeconds,
                                crashRecord ? &crashRecord->record() : nullptr, libraryFileName(settings.libraryPath));
    std::error_code ignored;
    std::filesystem::remove(pathFromNarrow(resultPath), ignored);
    result.output = printable(end.output);
    result.outputBytes = end.outputBytes;
    return result;
}

namespace {

// What a dying child delivers: made ready before the check starts, so that
// the handlers only write.
struct LastWords {
    std::string resultPath;
    std::string terminateFrame;
};

LastWords lastWords;

void deliverTerminate() {
    ResultChannel::deliver(lastWords.resultPath, lastWords.terminateFrame);
    ChildProcess::endNow(ChildProcess::abortCode());
}

} // namespace

void CheckRunner::prepareLastWords(const Check& check, const ResultChannel& channel, const std::string& resultPath) {
    lastWords.resultPath = resultPath;
    lastWords.terminateFrame = channel.frame(resultOf(check, CheckOutcome::crash, terminateText));
    std::set_terminate(&deliverTerminate);
}

std::string CheckRunner::crashRecordName(const std::string& token) { return "zintrel-check-crash-" + token; }

ChildEnd CheckRunner::runChild(const Check& check, const std::string& resultPath) {
    ChildWork work;
    work.body = [&]() {
        prepareLastWords(check, channel, resultPath);
        CrashRecord* const record = crashRecord ? &crashRecord->record() : nullptr;
        ChildProcess::quietCrashes(record);
        const CheckResult result =
            runHere(check, settings.libraryPath, settings.seed, record != nullptr ? &record->journal : nullptr);
        std::fflush(nullptr);
        // The file is opened only now, after the library's code has run.
        ResultChannel::deliver(resultPath, channel.frame(result));
        return 0;
    };
    // The Windows child, which runAsSandbox runs, does the same.
    work.arguments = "--sandbox-check " + ChildProcess::quoted(check.runName()) + " --sandbox-result " +
                     ChildProcess::quoted(resultPath) + " --sandbox-token " + ChildProcess::quoted(channel.runToken()) +
                     " --seed " + std::to_string(settings.seed) + " " + ChildProcess::quoted(settings.libraryPath);
    return ChildProcess::run(work, settings.timeoutSeconds, ChildOutput::capture);
}

} // namespace zintrel::host
