/*
 * Appends a result line to a file through Win32 file calls, giving up silently when it cannot be
 * opened.
 */
#include "host/isolation/ResultChannel.h"

#include "host/kit/TextConversion.h"

#include <windows.h>

namespace zintrel::host {

void ResultChannel::deliver(const std::string& path, const std::string& line) noexcept {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes the write land at the file's end, so earlier
    // lines stay.
    HANDLE file = CreateFileW(pathFromNarrow(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace zintrel::host
