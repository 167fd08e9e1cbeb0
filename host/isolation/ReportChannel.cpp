/*
 * Packs a command's report into one framed text and unpacks it on the other side. The sender
 * writes the frame in one go through a file it already holds open; the validator collects the
 * whole file and accepts it only if marker, token, numbers and lengths all agree.
 */
#include "host/isolation/ReportChannel.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zintrel::host {

namespace {

constexpr const char* reportMarker = "zintrel-command-report";

// A whole decimal number of `text`, or nothing.
template <typename Number>
std::optional<Number> numberFrom(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that does not fit, so the end is compared too: "12x" is
    // refused, not read as 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Status 0 with "ok" and a newline as output and no error text gives the fields 0, 3 and 0 after
// the token, then those three bytes.
std::string ReportChannel::frame(const CommandReport& report) const {
    return std::string(reportMarker) + '\t' + token + '\t' + std::to_string(report.status) + '\t' +
           std::to_string(report.out.size()) + '\t' + std::to_string(report.err.size()) + '\n' + report.out +
           report.err;
}

std::optional<CommandReport> ReportChannel::read(const std::string& text, std::string& problem) const {
    problem.clear();
    if (text.empty()) {
        return std::nullopt;
    }
    // Set ahead as the reason for each refusal below, and cleared again only on success.
    problem = "something other than the report was written into its channel";
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream header(text.substr(0, headerEnd));
    std::string marker, tokenText, statusText, outText, errText, extra;
    std::getline(header, marker, '\t');
    std::getline(header, tokenText, '\t');
    std::getline(header, statusText, '\t');
    std::getline(header, outText, '\t');
    std::getline(header, errText, '\t');
    const auto status = numberFrom<int>(statusText);
    const auto outBytes = numberFrom<std::size_t>(outText);
    const auto errBytes = numberFrom<std::size_t>(errText);
    if (marker != reportMarker || tokenText != token || std::getline(header, extra) || !status || !outBytes ||
        !errBytes) {
        return std::nullopt;
    }
    const std::size_t body = text.size() - headerEnd - 1;
    // The first test keeps the subtraction from wrapping: with 3 bytes of body, a claimed 5 is
    // refused before it is subtracted.
    if (*outBytes > body || *errBytes != body - *outBytes) {
        problem = "the report in its channel was cut short or written after";
        return std::nullopt;
    }
    problem.clear();
    return CommandReport{*status, text.substr(headerEnd + 1, *outBytes), text.substr(headerEnd + 1 + *outBytes)};
}

std::string ReportChannel::collect(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ReportSender::~ReportSender() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool ReportSender::send(const std::string& frame) {
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
    // Buffered bytes may reach the file only at the close, so its result counts as well. The
    // pointer is then cleared, so the destructor does not close again and a second send fails.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return written && closed;
}

} // namespace zintrel::host
