#pragma once

#include "host/validator/CheckResult.h"
#include "host/validator/CheckSuite.h"
#include "host/isolation/ChildProcess.h"
#include "host/kit/ContractJournal.h"
#include "host/isolation/PrivateFolder.h"
#include "host/isolation/ResultChannel.h"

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
    // contract fault any host saw while it ran fails it.
    static CheckResult runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed);

    // The child's side on Windows: runs the named check and delivers its
    // result; a crash or a terminate is delivered there too. The Linux
    // validator forks its checks, and refuses.
    static int runAsSandbox(const SandboxOrders& orders);

private:
    static CheckResult runRecorded(const Check& check, const std::string& libraryPath, std::uint64_t seed);
    static void failOnFirstFault(const ContractJournal& journal, CheckResult& result);
    CheckResult runIsolated(const Check& check);
    // Starts the check's child, which delivers its result to `resultPath`.
    ChildEnd runChild(const Check& check, const std::string& resultPath);

    // In a check's child, before the check starts: makes ready the results a
    // dying child delivers, so that the handlers only write, and delivers a
    // terminate's.
    static void prepareLastWords(const Check& check, const ResultChannel& channel, const std::string& resultPath);
    // In a check's child: delivers the check's crash, `what` saying how it
    // came (Windows: the exception).
    static void deliverCrash(const char* what);

    RunSettings settings;
    ResultChannel channel;
    std::unique_ptr<PrivateFolder> folder;
    int runs = 0;
};

} // namespace zintrel::host
