// --only and --exclude patterns: what they match, and that no pattern takes
// longer than the names it runs over.

#include "host/validator/NamePattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zintrel::host {
namespace {

struct Matching {
    const char* pattern;
    const char* name;
    bool matches;
};

const Matching matchings[] = {
    // Whole names only: a pattern is not searched for inside a name.
    {"records.processing", "records.processing", true},
    {"records.processing", "records.process-function-info", false},
    {"records", "records.processing", false},
    {"gui", "lifecycle.gui-cycles", false},
    // `.` and `-` are plain characters.
    {"load.exports", "loadXexports", false},
    {"gui.hostile-text-counts", "gui.hostile-text-counts", true},
    // `*`: any run, the empty one included, anywhere in the pattern.
    {"gui.*", "gui.report-back", true},
    {"gui.*", "lifecycle.gui-cycles", false},
    {"gui.*", "gui.", true},
    {"*gui*", "lifecycle.gui-cycles", true},
    {"*gui*", "gui", true},
    {"*-cycles", "lifecycle.gui-cycles", true},
    {"*-cycles", "lifecycle.gui-cycles.x", false},
    {"*", "", true},
    {"*", "load.repeat", true},
    {"**", "load.repeat", true},
    {"r*s.p*g", "records.processing", true},
    // The first place a star's text fits is not always the right one.
    {"*ab", "aab", true},
    {"a*b*c", "abcbc", true},
    {"a*b*c", "abcbd", false},
    {"*s.*s", "resources.instance-memorys", true},
    // `?`: exactly one character.
    {"load.e?ports", "load.exports", true},
    {"load.?", "load.", false},
    {"??", "ab", true},
    {"??", "abc", false},
    {"*?", "", false},
    // `:` separates patterns; any one matching is enough.
    {"alloc.*:resources.*", "resources.instance-memory", true},
    {"alloc.*:resources.*", "alloc.gui-create", true},
    {"alloc.*:resources.*", "records.gui", false},
    {"records.processing:records.gui", "records.gui", true},
    {"records.processing:records.gui", "records.guix", false},
    {"*repeat*:*gui*", "load.repeat", true},
    // An empty pattern, alone or between separators, is the empty name.
    {"", "", true},
    {"", "load.exports", false},
    {"load.exports:", "", true},
    {":", "load.exports", false},
};

TEST(NamePatternTest, MatchesWholeNamesAsGoogleTestFiltersDo) {
    for (const Matching& matching : matchings) {
        EXPECT_EQ(NamePattern(matching.pattern).matches(matching.name), matching.matches)
            << "'" << matching.pattern << "' on '" << matching.name << "'";
    }
}

TEST(NamePatternTest, ManyStarsStayFast) {
    // Trying each star's every length in turn takes n^k steps for k stars
    // over n letters; matching here is bounded by pattern length times name
    // length.
    const std::string letters(20000, 'a');
    std::string stars;
    for (int star = 0; star < 40; ++star) {
        stars += "*a";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(NamePattern(stars + "b").matches(letters));
    EXPECT_TRUE(NamePattern(stars + "*").matches(letters));
    EXPECT_FALSE(NamePattern("*a*a*a*a*a*a*a*a*?b").matches(letters));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
} // namespace zintrel::host
