/*
 * Turns breach kinds into report texts.
 */
#include "host/kit/Breach.h"

namespace zintrel::host {

const char* breachName(BreachKind kind) noexcept {
    switch (kind) {
    case BreachKind::none: return "no breach";
    case BreachKind::requestDuringCreation: return "a request during makeModule from a record not yet handed out";
    case BreachKind::unknownRecord: return "a request naming a record the host never handed out";
    case BreachKind::endedRecord: return "a request naming the record of an ended instance";
    case BreachKind::undeclaredPin: return "a request for a pin the module did not declare on the GUI side";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind lacks a text.
    return "an unnamed breach";
}

} // namespace zintrel::host
