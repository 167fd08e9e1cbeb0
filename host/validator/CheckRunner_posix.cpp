/*
 * Refuses a sandbox run on Linux by reporting the check's name on stderr and returning 2.
 */
#include "host/validator/CheckRunner.h"

#include <cstdio>

namespace zintrel::host {

int CheckRunner::runAsSandbox(const SandboxOrders& orders) {
    std::fprintf(stderr, "zintrel-host: --sandbox-check %s: the Linux validator forks its checks\n",
                 orders.checkName.c_str());
    return 2;
}

} // namespace zintrel::host
