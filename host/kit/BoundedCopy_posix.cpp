#include "host/kit/BoundedCopy.h"

#include <cerrno>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

namespace zintrel::host {

std::size_t copyReadable(const char* from, char* to, std::size_t count) noexcept {
    iovec local{to, count};
    // The system reads the address for us and says EFAULT where it cannot:
    // no signal, no fault in the host's own copy.
    iovec remote{const_cast<char*>(from), count};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied >= 0) {
        return static_cast<std::size_t>(copied);
    }
    if (errno == EFAULT) {
        return 0;
    }
    // A system that refuses the call (a sandbox's system-call filter) leaves
    // the plain copy: the bound still holds, readability goes unprobed.
    std::memcpy(to, from, count);
    return count;
}

} // namespace zintrel::host
