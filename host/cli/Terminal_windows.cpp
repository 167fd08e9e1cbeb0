#include "host/cli/Terminal.h"

#include <windows.h>

namespace zintrel::host {

bool Terminal::standardOutputIsTerminal() noexcept {
    // _isatty holds the null device for a terminal too; only a console has a mode.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode) == 0) {
        return false;
    }
    SetConsoleOutputCP(CP_UTF8);
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace zintrel::host
