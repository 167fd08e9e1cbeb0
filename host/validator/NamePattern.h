#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zintrel::host {

// A `--only` or `--exclude` pattern over check names, as GoogleTest filters
// are written: `*` stands for any run of characters (none included), `?` for
// any one character, and several patterns separated by `:` match a name when
// any one of them matches the whole name. Every text is a pattern; an empty
// one matches only the empty name. A match takes at most name length times
// pattern length steps, whatever the pattern.
class NamePattern {
public:
    explicit NamePattern(std::string_view text);

    bool matches(std::string_view name) const;

private:
    static bool wholeMatch(std::string_view pattern, std::string_view name);

    std::vector<std::string> alternatives;
};

} // namespace zintrel::host
