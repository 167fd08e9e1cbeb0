#include "host/cli/Terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zintrel::host {

bool Terminal::standardOutputIsTerminal() noexcept {
    // A terminal that says it takes no escape sequences gets none.
    const char* type = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && !(type != nullptr && std::strcmp(type, "dumb") == 0);
}

} // namespace zintrel::host
