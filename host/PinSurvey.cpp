/*
 * Reads a module's pin declarations by asking a temporary processing-side instance for index 0, 1,
 * 2 and on until it answers 0 or the limit is reached. surveyDeclarations owns that instance and
 * ends it on every path.
 */
#include "host/PinSurvey.h"

#include "abi/Exports.h"
#include "abi/SEModuleRecord.h"

namespace zintrel::host {

namespace {
constexpr std::size_t longestName = 1024;
}

// Reads at most `limit` characters: "gain" with limit 4 is copied whole but reported as not
// terminated, with limit 5 as terminated. Null gives an empty, unterminated string.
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

std::vector<DeclaredPin> walkDeclarations(EmulatedHost& host, void* record, std::int32_t limit, bool& ended) {
    std::vector<DeclaredPin> pins;
    ended = false;
    for (std::int32_t index = 0; index < limit; ++index) {
        // Zeroed for each index, so nothing carries over from the previous pin.
        PinProperties declaration{};
        if (host.dispatch(record, static_cast<std::int32_t>(ProcessingOpcode::getPinProperties), index, 0,
                          &declaration) == 0) {
            ended = true;
            return pins;
        }
        bool terminated = false;
        std::string name = boundedCopy(declaration.name, longestName, terminated);
        pins.push_back(DeclaredPin{index, declaration, std::move(name)});
    }
    // Reached only at the limit, with `ended` still false.
    return pins;
}

std::vector<DeclaredPin> surveyDeclarations(EmulatedHost& host, std::int32_t module, std::int32_t limit) {
    void* record = host.makeModule(module, static_cast<std::int32_t>(InstanceType::processing), 0);
    if (record == nullptr) {
        return {};
    }
    bool ended = false;
    std::vector<DeclaredPin> pins;
    try {
        pins = walkDeclarations(host, record, limit, ended);
    } catch (...) {
        // An exception must not leave the instance open.
        host.end(record);
        throw;
    }
    host.end(record);
    return pins;
}

void declareGuiPins(EmulatedHost& host, const std::vector<DeclaredPin>& pins) {
    for (const DeclaredPin& pin : pins) {
        host.setPinDatatype(pin.index, pin.properties.datatype);
    }
}

} // namespace zintrel::host
