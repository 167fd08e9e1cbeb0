#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// A regular expression over check names (`--only`, `--exclude`), matched
// anywhere in the name unless anchored, in time linear in the name's length
// whatever the pattern: the pattern becomes a small automaton whose states
// are all followed at once, never one path after another.
//
// Understood: literal characters, `.`, classes `[a-z]` and `[^...]`, the
// escapes `\d \w \s \D \W \S` and escaped punctuation, anchors `^` and `$`,
// groups `( )` and `(?: )`, alternation `|`, and the repetitions `*`, `+` and
// `?` (a lazy `?` after them is accepted and changes nothing, as only whether
// a name matches counts). Refused, with the reason: counted repetition
// `{m,n}`, back references, lookaround, and patterns longer than `longest`.
class NamePattern {
public:
    static constexpr std::size_t longest = 256;

    static std::optional<NamePattern> parse(const std::string& text, std::string& error);

    bool matches(const std::string& name) const;

private:
    struct Instruction {
        enum class Op { character, split, jump, atStart, atEnd, match } op;
        std::bitset<256> accepted; // for `character`
        int next = 0;              // `split`, `jump`: where to go; `split` also goes on to `alternative`
        int alternative = 0;
    };

    class Parser;

    std::vector<Instruction> program;
};

} // namespace zintrel::host
