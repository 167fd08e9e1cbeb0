/*
 * Reads a module's pin declarations through the emulated host and pairs each with its index and an
 * owned copy of its name. declareGuiPins goes the other way and hands the bare properties back to
 * the host.
 */
#include "host/validator/PinSurvey.h"

#include "abi/Exports.h"
#include "abi/SEModuleRecord.h"

namespace zintrel::host {

namespace {
constexpr std::size_t longestName = 1024;
}

// Reads at most `limit` bytes. With limit 4, "abc" is terminated, but "abcd" is copied whole and
// reported unterminated, as its NUL is never reached. Null gives an empty, unterminated text.
std::string boundedCopy(const char* text, std::size_t limit, bool& terminated) {
    terminated = false;
    if (text == nullptr) {
        return {};
    }
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    terminated = length < limit;
    return std::string(text, length);
}

namespace {

std::vector<DeclaredPin> named(const std::vector<PinProperties>& declarations) {
    std::vector<DeclaredPin> pins;
    for (std::size_t index = 0; index < declarations.size(); ++index) {
        // Not passed on: an overlong name is simply cut at longestName.
        bool terminated = false;
        std::string name = boundedCopy(declarations[index].name, longestName, terminated);
        pins.push_back(DeclaredPin{static_cast<std::int32_t>(index), declarations[index], std::move(name)});
    }
    return pins;
}

} // namespace

std::vector<DeclaredPin> walkDeclarations(EmulatedHost& host, void* record, std::int32_t limit, bool& ended) {
    return named(host.readDeclarations(record, ended, limit));
}

std::vector<DeclaredPin> surveyDeclarations(EmulatedHost& host, std::int32_t module, std::int32_t limit) {
    // A failed survey looks the same as a module without pins.
    if (!host.surveyDeclarations(module, limit)) {
        return {};
    }
    return named(host.declarations(module));
}

void declareGuiPins(EmulatedHost& host, std::int32_t module, const std::vector<DeclaredPin>& pins) {
    std::vector<PinProperties> declarations;
    for (const DeclaredPin& pin : pins) {
        declarations.push_back(pin.properties);
    }
    host.declarePins(module, std::move(declarations));
}

} // namespace zintrel::host
