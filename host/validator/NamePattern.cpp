#include "host/validator/NamePattern.h"

#include <algorithm>

namespace zintrel::host {

NamePattern::NamePattern(std::string_view text) {
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(':', begin);
        alternatives.emplace_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
}

bool NamePattern::matches(std::string_view name) const {
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [name](const std::string& pattern) { return wholeMatch(pattern, name); });
}

// Greedy, with one point to come back to: the latest `*` and the name
// position it was last tried at. A later `*` makes every earlier choice final,
// since it can take up whatever an earlier one would have, so no other point
// is ever needed and the name is walked at most once per pattern position.
bool NamePattern::wholeMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace zintrel::host
