/*
 * Builds the list of checks once, on the first call of all(), and finds a check by its exact name.
 */
#include "host/CheckSuite.h"

namespace zintrel::host {

const std::vector<Check>& CheckSuite::all() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> list;
        addLoadingChecks(list);
        addDescriptionChecks(list);
        addRecordChecks(list);
        addLifecycleChecks(list);
        addPinChecks(list);
        addGuiChecks(list);
        addMemoryChecks(list);
        return list;
    }();
    return checks;
}

const Check* CheckSuite::find(const std::string& name) {
    for (const Check& check : all()) {
        if (check.name == name) {
            // The pointer stays valid after the return because the list is static and const.
            return &check;
        }
    }
    return nullptr;
}

} // namespace zintrel::host
