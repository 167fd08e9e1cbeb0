#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zintrel::host {

// What a fuzz sequence found wrong, as the checks would tell it.
enum class FindingKind {
    crash,     // the child was killed by a signal or an exception
    hang,      // a step did not end within the time limit
    terminate, // the child ended through std::terminate
    spoiled,   // the child's channel held something else than its answer
    contract,  // the library broke the contract: the journal's first fault (a breach, a callee that popped)
    exception, // an exception came out of a library function
    leak,      // memory still allocated once the last instance alive had ended
    record,    // a word of an instance's record changed that must hold (all but processCode)
    answer,    // an answer the contract fixes answered otherwise (open 0, opcode 1 1, an unknown opcode 0)
    nesting,   // the module wrote at every nesting of reported-back pin changes: it recurses without bound
};

const char* findingKindName(FindingKind kind) noexcept;
std::optional<FindingKind> findingKindFrom(const std::string& name) noexcept;

// A finding: its kind, the step it came at (the sequence's length for what
// came after its last step, when the host ended what was alive), that step's
// action, and the words for it.
struct FuzzFinding {
    FindingKind kind = FindingKind::crash;
    int step = 0;
    std::string action;
    std::string text;

    // The same failure, as the shrinker keeps it: the same kind at the same
    // call (the step's action), wherever the step now is.
    bool sameFailure(const FuzzFinding& other) const noexcept { return kind == other.kind && action == other.action; }
};

// The action a finding after the last step names.
inline constexpr const char* afterLastStep = "endOfSequence";

nlohmann::json findingJson(const FuzzFinding& finding);
// Nothing for a document that is no finding.
std::optional<FuzzFinding> findingFrom(const nlohmann::json& json);

} // namespace zintrel::host
