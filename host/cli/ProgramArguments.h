#pragma once

#include <string>
#include <vector>

namespace zintrel::host {

// The program's arguments, without its name, as UTF-8: on Linux argv as it
// is; on Windows the wide command line (GetCommandLineW), split as the C
// runtime splits it and converted, so that no name or text is narrowed to the
// ANSI code page on the way in.
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace zintrel::host
