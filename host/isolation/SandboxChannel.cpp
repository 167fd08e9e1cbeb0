/*
 * Carries one JSON document as two lines, a header with the run's token and then the document, and
 * reads such a text back strictly. Answers and termination notices share one framing function, and
 * the reader rebuilds the same header to compare against, so a change of format must be made on
 * both sides. Anything beyond that single frame spoils the whole text.
 */
#include "host/isolation/SandboxChannel.h"

#include "host/kit/TextConversion.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace zintrel::host {

namespace {

constexpr const char* channelName = "zintrel-sandbox";

} // namespace

std::string SandboxChannel::freshToken() {
    std::random_device device;
    // The clock is mixed in, in case the device is a fixed sequence.
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // Seeds are 32-bit words, so the clock's 64 bits go in as two halves.
    std::seed_seq seeds{
        device(), device(), device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    std::mt19937_64 generator(seeds);
    // Two 64-bit numbers, zero-padded to 16 digits each, and the terminator: 16 + 16 + 1 = 33.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// The dump has no indentation and escapes line breaks inside strings, so the document stays on one
// line, which the reader relies on to find its end.
std::string SandboxChannel::framed(const nlohmann::json& document) const {
    // A text that is not UTF-8 is carried with its bad bytes replaced
    // (U+FFFD): a job that must carry bytes exactly sends them as binary.
    return std::string(channelName) + '\t' + token + '\n' +
           document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::string SandboxChannel::answerText(const nlohmann::json& answer) const {
    return framed(nlohmann::json{{"answer", answer}});
}

std::string SandboxChannel::terminatedText() const { return framed(nlohmann::json{{"terminated", true}}); }

SandboxChannel::Reading SandboxChannel::read(const std::string& text) const {
    Reading reading;
    if (text.empty()) {
        return reading;
    }
    const auto spoiled = [&reading](const char* problem) {
        reading.kind = Reading::Kind::spoiled;
        reading.problem = problem;
        return reading;
    };
    const std::string header = std::string(channelName) + '\t' + token + '\n';
    if (text.rfind(header, 0) != 0) {
        return spoiled("something without this run's token was written into the channel");
    }
    const std::size_t documentEnd = text.find('\n', header.size());
    if (documentEnd == std::string::npos) {
        return spoiled("the answer in the channel was cut short");
    }
    // With a 32-digit token the header takes 15 + 1 + 32 + 1 = 49 characters; {"terminated":true}
    // adds 19, so its line break is at 68 and the text must be 69 long.
    if (documentEnd + 1 != text.size()) {
        return spoiled("something was written into the channel after the answer");
    }
    // Parsing without exceptions gives a discarded value for malformed JSON, which is no object
    // and so falls through to the last refusal.
    const auto document =
        nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(header.size()),
                              text.begin() + static_cast<std::ptrdiff_t>(documentEnd), nullptr, false);
    if (document.is_object() && document.size() == 1 && document.contains("answer")) {
        reading.kind = Reading::Kind::answered;
        reading.answer = document["answer"];
        return reading;
    }
    if (document.is_object() && document.size() == 1 && document.contains("terminated") &&
        document["terminated"] == true) {
        reading.kind = Reading::Kind::terminated;
        return reading;
    }
    return spoiled("the channel holds no answer the sandbox sent");
}

std::optional<std::string> SandboxChannel::collect(const std::string& path) {
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    // A file that cannot be opened reads as empty text, the same as a child that sent nothing.
    if (!in) {
        return std::string();
    }
    std::string text;
    char block[65536];
    // The last, short read fails but still counts its bytes: 70000 bytes come as 65536 and then
    // 4464.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.size() > longestText) {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace zintrel::host
