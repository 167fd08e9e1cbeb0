/*
 * Appends text through a descriptor that `write` opens if none is held and gives up afterwards, so
 * a later write opens the path again.
 */
#include "host/isolation/ChannelFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace zintrel::host {

ChannelFile::~ChannelFile() { close(); }

void ChannelFile::hold() noexcept {
    close();
    handle = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void ChannelFile::write(const std::string& text) noexcept {
    if (handle < 0) {
        hold();
    }
    const int file = static_cast<int>(handle);
    std::size_t done = 0;
    // One call may take only part of the text: of 10 bytes with 4 taken, the next starts at 4.
    while (file >= 0 && done < text.size()) {
        const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    close();
}

void ChannelFile::close() noexcept {
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
    handle = -1;
}

} // namespace zintrel::host
