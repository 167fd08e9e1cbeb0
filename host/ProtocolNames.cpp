#include "host/ProtocolNames.h"

#include "abi/PinProperties.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zintrel::host {

namespace {

// The table's name for `code`, or "KIND N" for a code without a row.
template <typename Code, std::size_t rows>
std::string nameOrNumber(const CodeName<Code> (&table)[rows], const char* kind, std::int32_t code) {
    const char* name = nameIn(table, code);
    return name != nullptr ? std::string(name) : std::string(kind) + " " + std::to_string(code);
}

} // namespace

std::string processingOpcodeName(std::int32_t opcode) { return nameOrNumber(processingOpcodes, "opcode", opcode); }

std::string guiOpcodeName(std::int32_t opcode) { return nameOrNumber(guiOpcodes, "opcode", opcode); }

std::string processingRequestName(std::int32_t request) { return nameOrNumber(processingRequests, "request", request); }

std::string guiRequestName(std::int32_t request) { return nameOrNumber(guiRequests, "request", request); }

std::string pinFlagNames(std::int32_t flags) {
    if (flags == 0) {
        return "none";
    }
    std::string names;
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : "|") + name; };
    // Unsigned, as named bits are cleared one by one and the rest is printed with %X. If 0x40 is
    // left over beside the GUI flag, the result is "gui|0x40".
    auto bits = static_cast<std::uint32_t>(flags);
    const struct {
        std::int32_t bit;
        const char* name;
    } known[] = {{pinFlagGui, "gui"}, {pinFlagProcess, "process"}, {pinFlagRepeat, "repeat"}};
    for (const auto& flag : known) {
        if ((bits & static_cast<std::uint32_t>(flag.bit)) != 0) {
            add(flag.name);
            bits &= ~static_cast<std::uint32_t>(flag.bit);
        }
    }
    if (bits != 0) {
        char other[16];
        std::snprintf(other, sizeof other, "0x%X", bits);
        add(other);
    }
    return names;
}

std::string describeFloat(float number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(number),
                  std::bit_cast<std::uint32_t>(number));
    return text;
}

} // namespace zintrel::host
