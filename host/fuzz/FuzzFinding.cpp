#include "host/fuzz/FuzzFinding.h"

#include <array>

namespace zintrel::host {

namespace {

constexpr std::array<FindingKind, 10> allKinds = {
    FindingKind::crash,     FindingKind::hang, FindingKind::terminate, FindingKind::spoiled, FindingKind::contract,
    FindingKind::exception, FindingKind::leak, FindingKind::answer,    FindingKind::nesting, FindingKind::record};

} // namespace

const char* findingKindName(FindingKind kind) noexcept {
    switch (kind) {
    case FindingKind::crash: return "CRASH";
    case FindingKind::hang: return "TIMEOUT";
    case FindingKind::terminate: return "TERMINATE";
    case FindingKind::spoiled: return "SPOILED";
    case FindingKind::contract: return "CONTRACT";
    case FindingKind::exception: return "EXCEPTION";
    case FindingKind::leak: return "LEAK";
    case FindingKind::answer: return "ANSWER";
    case FindingKind::nesting: return "NESTING";
    case FindingKind::record: return "RECORD";
    }
    return "?";
}

std::optional<FindingKind> findingKindFrom(const std::string& name) noexcept {
    for (const FindingKind kind : allKinds) {
        if (name == findingKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

nlohmann::json findingJson(const FuzzFinding& finding) {
    return {{"kind", findingKindName(finding.kind)},
            {"step", finding.step},
            {"action", finding.action},
            {"text", finding.text}};
}

std::optional<FuzzFinding> findingFrom(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string()) {
        return std::nullopt;
    }
    const std::optional<FindingKind> kind = findingKindFrom(json["kind"].get<std::string>());
    if (!kind) {
        return std::nullopt;
    }
    FuzzFinding finding;
    finding.kind = *kind;
    finding.step = json.value("step", 0);
    finding.action = json.value("action", "");
    finding.text = json.value("text", "");
    return finding;
}

} // namespace zintrel::host
