#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace zintrel::host {

// How a sandboxed job's answer travels from its child to the validator: as
// the whole text of a file in the validator's private folder, never on
// standard output or a descriptor the library inherits. The text is one
// line naming the channel and a token drawn afresh for each sandbox, which
// no library can know by writing blindly, then one JSON document on one
// line: `{"answer": ...}` with what the job's body answered, or
// `{"terminated": true}` when the child's process was ending through
// std::terminate. Anything else in the file is refused, never taken.
class SandboxChannel {
public:
    // What the validator finds in the channel once the child is gone.
    // NOLINTNEXTLINE(bugprone-exception-escape): the check takes nlohmann::json's implicit members for throwing.
    struct Reading {
        enum class Kind {
            nothing,    // the file is empty or missing: the child sent nothing
            answered,   // `answer` holds the job's answer
            terminated, // the child sent word that it was ending through std::terminate
            spoiled,    // anything else: `problem` says what
        };
        Kind kind = Kind::nothing;
        nlohmann::json answer;
        std::string problem;
    };

    explicit SandboxChannel(std::string token) : token(std::move(token)) {}

    // 128 random bits as 32 hexadecimal digits.
    static std::string freshToken();

    const std::string& runToken() const noexcept { return token; }

    // The file's whole text for an answer, and for the word of a terminate.
    std::string answerText(const nlohmann::json& answer) const;
    std::string terminatedText() const;

    Reading read(const std::string& text) const;

    // The channel file's text; nothing when it holds more than `longestText`
    // bytes, an empty text when it cannot be read.
    static std::optional<std::string> collect(const std::string& path);

    // Large enough for the longest report of `play` with a trace.
    static constexpr std::size_t longestText = std::size_t{64} << 20;

private:
    std::string framed(const nlohmann::json& document) const;

    std::string token;
};

} // namespace zintrel::host
