#pragma once

#include "host/isolation/Sandbox.h"
#include "host/kit/ContractJournal.h"
#include "host/validator/CheckResult.h"
#include "host/validator/CheckSuite.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zintrel::host {

struct RunSettings {
    std::string libraryPath; // absolute
    std::uint64_t seed = 0;
    double timeoutSeconds = 10.0;
    bool inProcess = false; // no child processes: a crash takes the validator down
};

// Runs one check, by default in the sandbox, so that a crash or a hang of the
// library is that check's failure and the suite goes on. The verdict comes
// only from the result the check's child answers on the sandbox's channel;
// what the library prints is caught apart, and a check that does not end
// within the timeout is stopped with everything it started.
class CheckRunner {
public:
    explicit CheckRunner(RunSettings settings) : settings(std::move(settings)) {}

    CheckResult run(const Check& check);

    // Runs the check in this process, containing everything it throws; a
    // contract fault any host saw while it ran fails it. The check's journal
    // keeps its words in `words`.
    static CheckResult runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed,
                               JournalWords& words);

    // The sandbox's job that runs one check, named by its run name, in the
    // check's child.
    static const SandboxJobKind sandboxJob;

private:
    static nlohmann::json runSandboxed(const nlohmann::json& arguments, JobPlace& place);
    CheckResult runIsolated(const Check& check);

    RunSettings settings;
    // Made with the first check that runs in a child.
    std::optional<Sandbox> sandbox;
};

} // namespace zintrel::host
