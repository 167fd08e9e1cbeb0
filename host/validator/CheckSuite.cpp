/*
 * Builds the list of checks once and looks them up by name, or by a run name such as `a.b@2` for
 * module 2.
 */
#include "host/validator/CheckSuite.h"

namespace zintrel::host {

const std::vector<Check>& CheckSuite::all() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> list;
        addLoadingChecks(list);
        addDescriptionChecks(list);
        addRecordChecks(list);
        addLifecycleChecks(list);
        addPinChecks(list);
        addEventChecks(list);
        addGuiChecks(list);
        addMemoryChecks(list);
        addThreadChecks(list);
        return list;
    }();
    return checks;
}

std::optional<Check> CheckSuite::resolve(const std::string& runName) {
    const std::size_t at = runName.find('@');
    const Check* check = find(runName.substr(0, at));
    // A per-module check needs the `@` and a library-wide one must not have it; either mismatch
    // finds nothing.
    if (check == nullptr || (at == std::string::npos) == check->perModule) {
        return std::nullopt;
    }
    if (at == std::string::npos) {
        return *check;
    }
    const std::string index = runName.substr(at + 1);
    // Nine digits reach 999999999, which fits a 32-bit `int`, so `std::stoi` cannot throw here.
    if (index.empty() || index.size() > 9 || index.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return check->forModule(std::stoi(index), "");
}

// The pointer stays valid because the list does not change once it is built.
const Check* CheckSuite::find(const std::string& name) {
    for (const Check& check : all()) {
        if (check.name == name) {
            return &check;
        }
    }
    return nullptr;
}

} // namespace zintrel::host
