#pragma once

#include "host/kit/LogEntry.h"

#include <cstdio>
#include <string>

namespace zintrel::host {

// Turns each step of the conversation into one decoded line: who calls whom,
// the opcode or request by number and name, its arguments, the answer, and
// what was read or written. Nested steps are indented by their depth.
class TracePrinter {
public:
    explicit TracePrinter(std::FILE* out) noexcept : out(out) {}

    static std::string line(const LogEntry& entry);
    void operator()(const LogEntry& entry) const;

private:
    std::FILE* out;
};

} // namespace zintrel::host
