#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace zintrel::host {

// A stream the child of `info` or `play` prints its report on, kept apart from
// every descriptor the library writes to: in memory on Linux; on Windows,
// which has no memory streams, in a file of the validator's private folder
// (`spillPath`), removed when this goes.
class ReportBuffer {
public:
    explicit ReportBuffer(const std::string& spillPath);
    ReportBuffer(const ReportBuffer&) = delete;
    ReportBuffer& operator=(const ReportBuffer&) = delete;
    ~ReportBuffer();

    // A buffer that could not be made prints to the null device and gives
    // no text.
    std::FILE* stream() const noexcept { return file; }
    // Everything printed so far, or nothing when any of it was lost.
    std::optional<std::string> text();

private:
    std::string spillPath;
    std::FILE* file = nullptr;
    bool usable = false;
#if !defined(_WIN32)
    char* memory = nullptr;
    std::size_t memorySize = 0;
#endif
};

} // namespace zintrel::host
