#pragma once

#include <cstdint>
#include <optional>

namespace zintrel::host {

// What every command that loads a library is told alike, as CommandLine read
// it: each value is already checked, so a command only uses it.
struct CommonOptions {
    // --module N: a module index, 0 or more. Not given, info and play take
    // module 0 and check every module the library lists.
    std::optional<std::int32_t> module;
    // --timeout SECONDS: how long the library may take, above 0 and a day at
    // most; the command's own default when not given.
    double timeoutSeconds = 0.0;
    // --in-process: the library runs in this process, for a debugger.
    bool inProcess = false;
};

} // namespace zintrel::host
