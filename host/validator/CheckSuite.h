#pragma once

#include "host/ReportText.h"
#include "host/validator/CheckContext.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// One named check: the rule it proves, and the code that proves it. The code
// throws CheckFailure when the library breaks the rule, and CheckSkipped when
// it has nothing to test.
//
// A library-wide check runs once; a per-module check runs once for every
// module the library has, with `module` naming the one it tests.
struct Check {
    std::string name;
    std::string proves;
    std::function<void(CheckContext&)> run;
    bool perModule = false;
    std::int32_t module = -1; // a per-module check's module index, once chosen; -1 with no module to test
    std::string moduleName;   // and that module's name

    // The same check for one module.
    Check forModule(std::int32_t index, std::string name) const;
    // "module 1 \"Echo\"", or empty for a library-wide check and for a
    // per-module check without a module.
    std::string moduleLabel() const;
    // The name that reaches a check's own process: the check's name, and
    // "@index" for a per-module check.
    std::string runName() const;
};

// Check's own members are defined here, so that the report, which names
// checks, is used without the suite.
inline Check Check::forModule(std::int32_t index, std::string name) const {
    Check check = *this;
    check.module = index;
    check.moduleName = std::move(name);
    return check;
}

inline std::string Check::moduleLabel() const {
    // The most characters of a module's name a line shows: the name is one
    // word of the line, and one that long still fits beside the details column.
    constexpr std::size_t longestLabelName = 32;
    if (!perModule || module < 0) {
        return {};
    }
    return "module " + std::to_string(module) +
           (moduleName.empty() ? "" : " \"" + shortenedText(moduleName, longestLabelName) + "\"");
}

inline std::string Check::runName() const { return perModule ? name + "@" + std::to_string(module) : name; }

// A check that runs once for the library.
inline Check libraryCheck(std::string name, std::string proves, std::function<void(CheckContext&)> run) {
    Check check;
    check.name = std::move(name);
    check.proves = std::move(proves);
    check.run = std::move(run);
    return check;
}

// A check that runs for every module of the library.
inline Check moduleCheck(std::string name, std::string proves, std::function<void(CheckContext&)> run) {
    Check check = libraryCheck(std::move(name), std::move(proves), std::move(run));
    check.perModule = true;
    return check;
}

// Every check, in the order they run: loading, the library's modules and
// refusals, then for each module its description, records, life cycle, pin
// declarations, posted events, the GUI handler under a hostile host, memory,
// and threads.
class CheckSuite {
public:
    static const std::vector<Check>& all();
    static const Check* find(const std::string& name);
    // The check a run name names (see Check::runName), or nothing.
    static std::optional<Check> resolve(const std::string& runName);
};

// The groups, each in a source file of its own under host/validator/checks.
void addLoadingChecks(std::vector<Check>& checks);
void addDescriptionChecks(std::vector<Check>& checks);
void addRecordChecks(std::vector<Check>& checks);
void addLifecycleChecks(std::vector<Check>& checks);
void addEventChecks(std::vector<Check>& checks);
void addPinChecks(std::vector<Check>& checks);
void addGuiChecks(std::vector<Check>& checks);
void addMemoryChecks(std::vector<Check>& checks);
void addThreadChecks(std::vector<Check>& checks);

} // namespace zintrel::host
