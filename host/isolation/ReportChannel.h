#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace zintrel::host {

// What `info` or `play` made in its child: the exit status and the texts for
// the validator's standard output and standard error.
struct CommandReport {
    int status = 1;
    std::string out;
    std::string err;
};

// How the report of `info` or `play` travels from its child to the validator,
// which alone prints it: as one framed text in a file of the validator's
// private folder, starting with a token drawn afresh for the run and giving
// the length of each text, so that the file holds exactly one frame and
// nothing else. The child opens the file before the library loads: a library
// that closes every descriptor closes it too, and one that writes to every
// descriptor writes into it, and either leaves a file the validator refuses.
class ReportChannel {
public:
    explicit ReportChannel(std::string token) : token(std::move(token)) {}

    const std::string& runToken() const noexcept { return token; }

    // The file's whole text for `report`.
    std::string frame(const CommandReport& report) const;
    // The report the file's text carries; nothing, with `problem` saying
    // why, when the text is not exactly one frame with this run's token.
    // An empty text leaves `problem` empty: the child sent nothing.
    std::optional<CommandReport> read(const std::string& text, std::string& problem) const;

    // A file's whole text; empty when it cannot be read.
    static std::string collect(const std::string& path);

private:
    std::string token;
};

// The child's end of the channel, opened at once.
class ReportSender {
public:
    explicit ReportSender(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;
    ~ReportSender();

    // Writes the frame and closes the file; false when any of it failed
    // (the file was closed or could not be opened).
    bool send(const std::string& frame);

private:
    std::FILE* file;
};

} // namespace zintrel::host
