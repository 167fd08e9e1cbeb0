/*
 * Appends text with one WriteFile call on a handle that `write` opens if none is held and closes
 * afterwards, whether or not the write succeeded.
 */
#include "host/isolation/ChannelFile.h"

#include "host/kit/TextConversion.h"

#include <windows.h>

namespace zintrel::host {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

ChannelFile::~ChannelFile() { close(); }

void ChannelFile::hold() noexcept {
    close();
    // Append access alone puts the bytes at the file's end, and OPEN_ALWAYS keeps what an existing
    // file holds; while held, other opens may only read.
    const HANDLE file = CreateFileW(pathFromNarrow(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

void ChannelFile::write(const std::string& text) noexcept {
    if (handle == -1) {
        hold();
    }
    if (handle != -1) {
        DWORD written = 0;
        WriteFile(asHandle(handle), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    close();
}

void ChannelFile::close() noexcept {
    if (handle != -1) {
        CloseHandle(asHandle(handle));
    }
    handle = -1;
}

} // namespace zintrel::host
