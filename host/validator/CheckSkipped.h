#pragma once

#include <stdexcept>
#include <string>

namespace zintrel::host {

// Thrown by a check that cannot test what it proves on this library or this
// platform: the module declares no pin of the kind the check drives, or the
// library's allocations cannot be watched here. The reason says which; the
// check is reported as skipped, never as passed.
class CheckSkipped : public std::runtime_error {
public:
    explicit CheckSkipped(const std::string& reason) : std::runtime_error(reason) {}
};

[[noreturn]] inline void skip(const std::string& reason) { throw CheckSkipped(reason); }

} // namespace zintrel::host
