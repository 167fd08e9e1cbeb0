/*
 * Appends a result line to a file through raw descriptor calls, giving up silently when the file
 * cannot be opened.
 */
#include "host/isolation/ResultChannel.h"

#include <fcntl.h>
#include <unistd.h>

namespace zintrel::host {

void ResultChannel::deliver(const std::string& path, const std::string& line) noexcept {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    std::size_t done = 0;
    // write may take only part of the line, so each round resumes at the first byte not yet
    // written.
    while (done < line.size()) {
        const ssize_t wrote = write(file, line.data() + done, line.size() - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    close(file);
}

} // namespace zintrel::host
