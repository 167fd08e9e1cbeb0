#pragma once

#include "host/CheckContext.h"

#include <functional>
#include <string>
#include <vector>

namespace zintrel::host {

// One named check: the rule it proves, and the code that proves it. The code
// throws CheckFailure when the library breaks the rule.
struct Check {
    std::string name;
    std::string proves;
    std::function<void(CheckContext&)> run;
};

// Every check, in the order they run: loading, the module's description,
// refusals, records, life cycle, pin declarations, the GUI handler under a
// hostile host, and memory.
class CheckSuite {
public:
    static const std::vector<Check>& all();
    static const Check* find(const std::string& name);
};

// The groups, each in a source file of its own under host/checks.
void addLoadingChecks(std::vector<Check>& checks);
void addDescriptionChecks(std::vector<Check>& checks);
void addRecordChecks(std::vector<Check>& checks);
void addLifecycleChecks(std::vector<Check>& checks);
void addPinChecks(std::vector<Check>& checks);
void addGuiChecks(std::vector<Check>& checks);
void addMemoryChecks(std::vector<Check>& checks);

} // namespace zintrel::host
