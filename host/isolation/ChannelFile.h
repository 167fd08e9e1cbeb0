#pragma once

#include <cstdint>
#include <string>

namespace zintrel::host {

// The child's end of a sandbox channel: a file of the validator's private
// folder, written with plain system calls only, so that a dying process (a
// terminate handler) may write to it too. Held from `hold()` on, or opened
// only when written.
class ChannelFile {
public:
    explicit ChannelFile(std::string path) : path(std::move(path)) {}
    ChannelFile(const ChannelFile&) = delete;
    ChannelFile& operator=(const ChannelFile&) = delete;
    ~ChannelFile();

    // Opens the file now (creating it) and keeps it open for `write`.
    void hold() noexcept;
    // Appends `text`, opening the file first when it is not held; then
    // closes it. Nothing written when the file cannot be had.
    void write(const std::string& text) noexcept;

private:
    void close() noexcept;

    std::string path;
    std::intptr_t handle = -1; // a descriptor (Linux) or a HANDLE (Windows); -1 when none is held
};

} // namespace zintrel::host
