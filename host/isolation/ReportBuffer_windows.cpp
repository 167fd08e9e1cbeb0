/*
 * Keeps the report in a file opened for writing and reading, so that the text is read back through
 * the stream it was printed on.
 */
#include "host/isolation/ReportBuffer.h"

namespace zintrel::host {

ReportBuffer::ReportBuffer(const std::string& spillPath) : spillPath(spillPath) {
    file = std::fopen(spillPath.c_str(), "w+b");
    usable = file != nullptr;
    if (!usable) {
        file = std::fopen("NUL", "w");
    }
}

ReportBuffer::~ReportBuffer() {
    if (file != nullptr) {
        std::fclose(file);
    }
    if (usable) {
        // Comes after the close, as Windows refuses to remove a file this stream still holds open.
        std::remove(spillPath.c_str());
    }
}

std::optional<std::string> ReportBuffer::text() {
    if (!usable || std::fflush(file) != 0 || std::ferror(file) != 0) {
        return std::nullopt;
    }
    // After the flush the position is the length, provided printing left it at the end.
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    const std::size_t got = std::fread(content.data(), 1, content.size(), file);
    // Returning to the end lets later printing append, and C requires a reposition between reading
    // and writing.
    if (got != content.size() || std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    return content;
}

} // namespace zintrel::host
