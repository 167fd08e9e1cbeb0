/*
 * Names the outcomes and carries a result as a JSON object from the child that ran the check to
 * the validator. `carriedResult` writes six fields and `checkResultFrom` demands all six back, so
 * a field added to one has to be added to the other. The time and the output keep their defaults
 * on the way and are filled in afterwards.
 */
#include "host/validator/CheckResult.h"

#include <nlohmann/json.hpp>

namespace zintrel::host {

const char* outcomeName(CheckOutcome outcome) noexcept {
    switch (outcome) {
    case CheckOutcome::pass: return "PASS";
    case CheckOutcome::fail: return "FAIL";
    case CheckOutcome::crash: return "CRASH";
    case CheckOutcome::timeout: return "TIMEOUT";
    case CheckOutcome::skip: return "SKIP";
    }
    // A value outside the enumeration reads as a failure, not as a pass.
    return "FAIL";
}

// These words have to equal those of `outcomeName`, or `checkResultFrom` refuses the results that
// carry them.
NLOHMANN_JSON_SERIALIZE_ENUM(CheckOutcome, {{CheckOutcome::pass, "PASS"},
                                            {CheckOutcome::fail, "FAIL"},
                                            {CheckOutcome::crash, "CRASH"},
                                            {CheckOutcome::timeout, "TIMEOUT"},
                                            {CheckOutcome::skip, "SKIP"}})

nlohmann::json carriedResult(const CheckResult& result) {
    return {{"name", result.name},         {"outcome", result.outcome}, {"message", result.message},
            {"expected", result.expected}, {"got", result.got},         {"modules", result.modules}};
}

// The word `BROKEN` would convert to pass, whose name is `PASS`; the two differ, so the document
// is refused.
std::optional<CheckResult> checkResultFrom(const nlohmann::json& document) {
    // An outcome by a name no outcome has would read as the first one, a pass.
    if (!document.is_object() || !document.contains("outcome") || !document["outcome"].is_string() ||
        document["outcome"].get<std::string>() != outcomeName(document["outcome"].get<CheckOutcome>())) {
        return std::nullopt;
    }
    // `at` throws for a missing key and `get_to` for a wrong type, so a partly readable document
    // gives no result.
    try {
        CheckResult result;
        document.at("name").get_to(result.name);
        document.at("outcome").get_to(result.outcome);
        document.at("message").get_to(result.message);
        document.at("expected").get_to(result.expected);
        document.at("got").get_to(result.got);
        document.at("modules").get_to(result.modules);
        return result;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace zintrel::host
