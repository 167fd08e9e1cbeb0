/*
 * A non-empty NO_COLOR settles the answer first, so the terminal check is then skipped.
 */
#include "host/cli/Terminal.h"

#include <cstdlib>

namespace zintrel::host {

bool Terminal::colourWanted() noexcept {
    const char* declined = std::getenv("NO_COLOR");
    return (declined == nullptr || *declined == '\0') && standardOutputIsTerminal();
}

} // namespace zintrel::host
