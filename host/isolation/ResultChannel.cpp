/*
 * Carries check results as lines that each begin with the run's token, and picks out the one for a
 * named check. Reading tests the token first, then the form, then the name, so one foreign or
 * malformed line makes it refuse the whole text, even if a good result came before it.
 */
#include "host/isolation/ResultChannel.h"

#include "host/kit/TextConversion.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace zintrel::host {

namespace {

constexpr const char* resultMarker = "zintrel-check-result\t";

} // namespace

std::string ResultChannel::freshToken() {
    std::random_device device;
    // The clock is mixed in, in case the device is a fixed sequence.
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::seed_seq seeds{device(), device(), device(), device(), static_cast<unsigned>(now),
                        static_cast<unsigned>(now >> 32)};
    std::mt19937_64 generator(seeds);
    // Two 64-bit numbers of 16 hexadecimal digits each, and the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// Adds neither marker nor newline: `read` wants both, so they have to come from `encode`.
std::string ResultChannel::frame(const CheckResult& result) const { return token + '\t' + result.encode(); }

std::optional<CheckResult> ResultChannel::read(const std::string& text, const std::string& checkName,
                                               std::string& problem) const {
    problem.clear();
    std::optional<CheckResult> found;
    const std::string tokened = token + '\t';
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            problem = "the check's result was cut short";
            return std::nullopt;
        }
        const std::string line = text.substr(begin, end - begin + 1);
        begin = end + 1;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind(tokened, 0) != 0) {
            problem = "a result without this run's token came on the result channel";
            return std::nullopt;
        }
        const std::string body = line.substr(tokened.size());
        auto result = body.rfind(resultMarker, 0) == 0 ? CheckResult::decode(body) : std::nullopt;
        if (!result) {
            problem = "a malformed result came on the result channel";
            return std::nullopt;
        }
        if (result->name != checkName) {
            continue; // another check's: not this one's verdict
        }
        // A second result is refused even if it equals the first, since nothing tells which one to
        // believe.
        if (found) {
            problem = "more than one result came for the check";
            return std::nullopt;
        }
        found = std::move(result);
    }
    // Nothing with an empty `problem` means that no result for this check came, as opposed to a
    // refusal.
    return found;
}

std::optional<std::string> ResultChannel::collect(const std::string& path) {
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    if (!in) {
        // A file that cannot be opened counts as empty; no value at all is kept for a text that is
        // too long.
        return std::string();
    }
    // One byte more than allowed is asked for, so that a text of exactly `longestText` bytes
    // passes and a longer one shows without being read whole.
    std::string text(longestText + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > longestText) {
        return std::nullopt;
    }
    return text;
}

} // namespace zintrel::host
