/*
 * Sets the fixed room for kept requests; a capacity of 0 switches keeping off.
 */
#include "host/kit/KeptRequests.h"

namespace zintrel::host {

void KeptRequests::makeRoom(std::size_t capacity) {
    kept.clear();
    // `reserve` alone never lowers an earlier, larger capacity.
    kept.shrink_to_fit();
    kept.reserve(capacity);
    keeping = capacity > 0;
    notKept = 0;
}

} // namespace zintrel::host
