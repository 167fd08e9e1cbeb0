#pragma once

#include "host/CheckResult.h"
#include "host/CheckSuite.h"

#include <cstdint>
#include <string>

namespace zintrel::host {

struct RunSettings {
    std::string libraryPath;
    std::uint64_t seed = 0;
    double timeoutSeconds = 10.0;
    bool inProcess = false; // no child processes: a crash takes the validator down
};

// Runs one check, by default in a process of its own so that a crash or a hang
// of the library is that check's failure and the suite goes on: on Linux a
// forked child, on Windows the validator started again with a hidden argument
// naming the check. A check that does not end within the timeout is stopped.
class CheckRunner {
public:
    explicit CheckRunner(RunSettings settings) : settings(std::move(settings)) {}

    CheckResult run(const Check& check) const;

    // Runs the check in this process, containing everything it throws.
    static CheckResult runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed);

    // The child's side on Windows: runs the named check and writes its result
    // to standard output; a crash or a terminate is reported there too.
    static int runAsSandbox(const std::string& checkName, const std::string& libraryPath, std::uint64_t seed);

private:
    CheckResult runIsolated(const Check& check) const;

    RunSettings settings;
};

} // namespace zintrel::host
