#pragma once

#include "host/kit/HostRequest.h"

namespace zintrel::host {

// The ways a request can break the host contract. The host answers such a
// request 0 and records it; it never answers it as if it were sound.
enum class BreachKind {
    none,
    requestDuringCreation, // sent while `makeModule` ran, from a record the host had not been handed yet
    unknownRecord,         // names a record the host never handed out
    endedRecord,           // names a record whose instance the host has ended
    undeclaredPin,         // a GUI request for a pin index the module did not declare with the GUI flag
};

// A breach as the host recorded it: what kind, and the request that made it.
struct Breach {
    BreachKind kind = BreachKind::none;
    HostRequest request;
};

// The breach in words, for reports.
const char* breachName(BreachKind kind) noexcept;

} // namespace zintrel::host
