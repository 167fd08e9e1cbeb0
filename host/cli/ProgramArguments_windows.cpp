/*
 * Reads the process's wide command line, drops the program name and returns the rest converted; a
 * failed split gives an empty list.
 */
#include "host/cli/ProgramArguments.h"

#include "host/kit/TextConversion.h"

#include <windows.h>
#include <shellapi.h>

namespace zintrel::host {

std::vector<std::string> programArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int at = 1; at < count; ++at) {
        const std::wstring argument = wide[at];
        arguments.push_back(narrowFromWideExactly(std::u16string(argument.begin(), argument.end())));
    }
    // CommandLineToArgvW returns one block for all arguments, so one LocalFree releases it.
    LocalFree(wide);
    return arguments;
}

} // namespace zintrel::host
