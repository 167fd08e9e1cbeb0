#pragma once

#include "host/validator/CheckResult.h"

#include <optional>
#include <string>

namespace zintrel::host {

// How a check's result travels from its child process to the validator: as a
// line in a file of the validator's own private folder, never on standard
// output or a descriptor the library inherits. Each line starts with a token
// drawn afresh for every run of `check`, which no library can know by writing
// blindly, and then carries the result as CheckResult encodes it.
class ResultChannel {
public:
    explicit ResultChannel(std::string token) : token(std::move(token)) {}

    // 128 random bits as 32 hexadecimal digits.
    static std::string freshToken();

    const std::string& runToken() const noexcept { return token; }

    // The line that carries `result`.
    std::string frame(const CheckResult& result) const;

    // What the channel's text says about the check named `checkName`: its one
    // result, or, in `problem`, why none can be taken (a line without this
    // run's token, a malformed line, two results). Lines for another check
    // are passed over. Nothing at all on the channel answers nothing and
    // leaves `problem` empty.
    std::optional<CheckResult> read(const std::string& text, const std::string& checkName,
                                    std::string& problem) const;

    // Appends a line to the result file at `path`, creating it; plain system
    // calls only, as a dying process may call this.
    static void deliver(const std::string& path, const std::string& line) noexcept;
    // The result file's text, at most `longestText` bytes of it; answers
    // nothing for a file that is longer.
    static std::optional<std::string> collect(const std::string& path);

    static constexpr std::size_t longestText = 1 << 20;

private:
    std::string token;
};

} // namespace zintrel::host
