#pragma once

#include "host/validator/CheckResult.h"
#include "host/validator/CheckSuite.h"
#include "host/isolation/ChildProcess.h"
#include "host/kit/ContractJournal.h"
#include "host/isolation/PrivateFolder.h"
#include "host/isolation/ResultChannel.h"
#include "host/isolation/SharedCrashRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zintrel::host {

struct RunSettings {
    std::string libraryPath; // absolute
    std::uint64_t seed = 0;
    double timeoutSeconds = 10.0;
    bool inProcess = false; // no child processes: a crash takes the validator down
};

// What a Windows check child is told on its command line.
struct SandboxOrders {
    std::string checkName;
    std::string libraryPath;
    std::uint64_t seed = 0;
    std::string resultPath; // the file its result goes to
    std::string token;      // the run's token, which starts the result's line
};

// Runs one check, by default in a process of its own so that a crash or a hang
// of the library is that check's failure and the suite goes on: on Linux a
// forked child, on Windows the validator started again with hidden arguments
// naming the check. The verdict comes only from the result the child leaves on
// the run's result channel; what the library prints is caught apart, and a
// check that does not end within the timeout is stopped with everything it
// started.
class CheckRunner {
public:
    explicit CheckRunner(RunSettings settings);

    CheckResult run(const Check& check);

    // Runs the check in this process, containing everything it throws; a
    // contract fault any host saw while it ran fails it. The check's journal
    // keeps its words in `keptIn` when given (a child's crash record).
    static CheckResult runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed,
                               JournalWords* keptIn = nullptr);

    // The child's side on Windows: runs the named check and delivers its
    // result; a terminate is delivered there too, and a crash is written
    // into the validator's crash record. The Linux validator forks its
    // checks, and refuses.
    static int runAsSandbox(const SandboxOrders& orders);

private:
    static CheckResult runRecorded(const Check& check, const std::string& libraryPath, std::uint64_t seed);
    static void failOnFirstFault(const ContractJournal& journal, CheckResult& result);
    CheckResult runIsolated(const Check& check);
    // Starts the check's child, which delivers its result to `resultPath`
    // and keeps its crash record in `crashRecord`.
    ChildEnd runChild(const Check& check, const std::string& resultPath);
    // The name a Windows child opens the run's crash record by.
    static std::string crashRecordName(const std::string& token);

    // In a check's child, before the check starts: makes ready the result a
    // terminate delivers, so that its handler only writes.
    static void prepareLastWords(const Check& check, const ResultChannel& channel, const std::string& resultPath);

    RunSettings settings;
    ResultChannel channel;
    std::unique_ptr<PrivateFolder> folder;
    // Made with the first child, cleared for each.
    std::optional<SharedCrashRecord> crashRecord;
    int runs = 0;
};

} // namespace zintrel::host
