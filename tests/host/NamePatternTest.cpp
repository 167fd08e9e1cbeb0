// --only and --exclude patterns: what they match, what they refuse, and that
// no pattern takes longer than the names it runs over.

#include "host/validator/NamePattern.h"

#include <gtest/gtest.h>

#include <string>

namespace zintrel::host {
namespace {

NamePattern parsed(const std::string& text) {
    std::string error;
    const auto pattern = NamePattern::parse(text, error);
    EXPECT_TRUE(pattern.has_value()) << text << ": " << error;
    return pattern.value_or(*NamePattern::parse("", error));
}

struct Matching {
    const char* pattern;
    const char* name;
    bool matches;
};

const Matching matchings[] = {
    {"", "gui.report-back", true},
    {"gui", "lifecycle.gui-cycles", true},
    {"^gui\\.", "gui.report-back", true},
    {"^gui\\.", "lifecycle.gui-cycles", false},
    {"^(alloc|resources)\\.", "resources.instance-memory", true},
    {"^(alloc|resources)\\.", "alloc.gui-create", true},
    {"^(alloc|resources)\\.", "records.gui", false},
    {"repeat|gui", "load.repeat", true},
    {"^records\\.processing$", "records.processing", true},
    {"^records\\.processing$", "records.process-function-info", false},
    {"^gui\\.hostile\\-text\\-counts$", "gui.hostile-text-counts", true}, // the report's reproduce line
    {"^records\\.(processing|gui)$", "records.gui", true},
    {"^records\\.(?:processing|gui)$", "records.guix", false},
    {"a.c", "abc", true},
    {"a.c", "ac", false},
    {"ab*c", "ac", true},
    {"ab+c", "ac", false},
    {"ab+c", "abbbc", true},
    {"ab?c", "abbc", false},
    {"ab*?c", "abbc", true},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[^a-c]x", "dx", true},
    {"[.-]x", "-x", true},
    {"[a\\-z]", "-", true},
    {"[a\\-z]", "b", false},
    {"\\d+", "pins.open-pin-counts", false},
    {"module-\\d$", "properties.module-0", true},
    {"^\\w+\\.\\w+$", "load.exports", true},
    {"^\\w+\\.\\w+$", "load.exports-x", false},
    {"x$|^load", "load.repeat", true},
    {"(a|)b", "b", true},
    {"(a*)*b", "aaab", true},
    {"()", "anything", true},
};

TEST(NamePatternTest, MatchesAnywhereUnlessAnchored) {
    for (const Matching& matching : matchings) {
        EXPECT_EQ(parsed(matching.pattern).matches(matching.name), matching.matches)
            << "'" << matching.pattern << "' on " << matching.name;
    }
}

struct Refusal {
    std::string pattern;
    const char* reason;
};

TEST(NamePatternTest, RefusesWhatItCannotMatchSafely) {
    const Refusal refusals[] = {
        {"(gui", "a missing )"},
        {"gui)", "an unmatched )"},
        {"[gui", "a missing ]"},
        {"*gui", "nothing to repeat"},
        {"a**", "a repetition of a repetition"},
        {"a+*", "a repetition of a repetition"},
        {"a{2}", "counted repetition"},
        {"(a)\\1", "back references are not supported"},
        {"(?=gui)", "lookaround"},
        {"(?!gui)", "lookaround"},
        {"gui\\", "cannot end in \\"},
        {"\\bgui", "the escape \\b is not supported"},
        {"[z-a]", "a range out of order"},
        {std::string(NamePattern::longest + 1, 'a'), "longer than 256 characters"},
    };
    for (const Refusal& refusal : refusals) {
        std::string error;
        EXPECT_FALSE(NamePattern::parse(refusal.pattern, error).has_value()) << refusal.pattern;
        EXPECT_NE(error.find(refusal.reason), std::string::npos) << refusal.pattern << ": " << error;
    }
    std::string error;
    EXPECT_TRUE(NamePattern::parse(std::string(NamePattern::longest, 'a'), error).has_value()) << error;
}

TEST(NamePatternTest, NestedRepetitionStaysLinear) {
    // Each of these takes a backtracking matcher 2^n steps on n letters; here
    // they finish at once, with the right answer.
    const std::string letters(5000, 'a');
    EXPECT_FALSE(parsed("(a*)*b").matches(letters));
    EXPECT_FALSE(parsed("(a|aa)+$x").matches(letters));
    EXPECT_FALSE(parsed("^(a+)+$").matches(letters + "!"));
    EXPECT_TRUE(parsed("^(a+)+$").matches(letters));
    EXPECT_FALSE(parsed("(.*)*(.*)*(.*)*z").matches(letters));
}

} // namespace
} // namespace zintrel::host
