/*
 * Gathers the report in a memory stream, whose buffer and size are current only after a flush.
 */
#include "host/isolation/ReportBuffer.h"

#include <cstdlib>

namespace zintrel::host {

ReportBuffer::ReportBuffer(const std::string&) {
    file = open_memstream(&memory, &memorySize);
    usable = file != nullptr;
    if (!usable) {
        file = std::fopen("/dev/null", "w");
    }
}

ReportBuffer::~ReportBuffer() {
    if (file != nullptr) {
        std::fclose(file);
    }
    // The buffer belongs to the caller, and is freed after the close, which may still update it.
    std::free(memory);
}

std::optional<std::string> ReportBuffer::text() {
    if (!usable || std::fflush(file) != 0 || std::ferror(file) != 0) {
        return std::nullopt;
    }
    return std::string(memory, memorySize);
}

} // namespace zintrel::host
