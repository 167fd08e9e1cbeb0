// The channel a check's result travels on: only a line with the run's token
// and the check's own name gives a verdict, and anything else on it is a
// failure, never a pass.

#include "host/isolation/ResultChannel.h"

#include <gtest/gtest.h>

#include <set>

namespace zintrel::host {
namespace {

// Sets only the three fields these tests compare; the others keep their defaults.
CheckResult resultFor(const std::string& name, CheckOutcome outcome, const std::string& message) {
    CheckResult result;
    result.name = name;
    result.outcome = outcome;
    result.message = message;
    return result;
}

const std::string token = "00112233445566778899aabbccddeeff";
const ResultChannel channel(token);
const std::string check = "records.gui";
// The message holds a tab and a newline, which on the channel separate fields and end lines, so
// framing has to encode them for the result to stay on one line.
const std::string passing = channel.frame(resultFor(check, CheckOutcome::pass, "a\tnote\nover lines"));

TEST(ResultChannelTest, TakesTheOneTokenedResultOfTheCheck) {
    std::string problem;
    const auto result = channel.read(passing, check, problem);
    ASSERT_TRUE(result.has_value()) << problem;
    EXPECT_EQ(result->outcome, CheckOutcome::pass);
    EXPECT_EQ(result->message, "a\tnote\nover lines");
    EXPECT_EQ(problem, "");
}

// A failing outcome must come through as a result too: it is a verdict, not a problem with the
// channel.
TEST(ResultChannelTest, CarriesEveryOutcome) {
    for (const CheckOutcome outcome : {CheckOutcome::pass, CheckOutcome::fail, CheckOutcome::crash,
                                       CheckOutcome::timeout, CheckOutcome::skip}) {
        std::string problem;
        const auto result = channel.read(channel.frame(resultFor(check, outcome, "m")), check, problem);
        ASSERT_TRUE(result.has_value()) << outcomeName(outcome) << ": " << problem;
        EXPECT_EQ(result->outcome, outcome);
    }
}

// A tokened line for another check is neither an error nor an answer. Put before the wanted result
// it is passed over, and alone it gives no value and an empty problem, just as an empty channel
// does.
TEST(ResultChannelTest, PassesOverAnotherChecksResult) {
    const std::string other = channel.frame(resultFor("records.processing", CheckOutcome::fail, "other"));
    std::string problem;
    const auto result = channel.read(other + passing, check, problem);
    ASSERT_TRUE(result.has_value()) << problem;
    EXPECT_EQ(result->outcome, CheckOutcome::pass);
    EXPECT_FALSE(channel.read(other, check, problem).has_value());
    EXPECT_EQ(problem, "") << "another check's result alone is no result for this one";
}

struct Spoiled {
    const char* name;
    std::string text;
    // A part of the reason that read must give, so that a text refused for the wrong cause fails
    // the test.
    const char* problem;
};

TEST(ResultChannelTest, AnythingElseIsAProblemNotAVerdict) {
    const CheckResult pass = resultFor(check, CheckOutcome::pass, "");
    // One bad line spoils the whole text, even beside a good result: "forged before" and "garbage
    // after" both contain the intact frame. Two identical passes are refused as well, though they
    // agree. The "malformed" row has the token and the marker but too few fields, and "no marker"
    // lacks the marker itself. "cut short" drops only the closing newline, so a line without its
    // end is not taken as complete.
    const Spoiled spoiled[] = {
        {"untokened", pass.encode(), "without this run's token"},
        {"another token", ResultChannel("ffeeddccbbaa99887766554433221100").frame(pass), "without this run's token"},
        {"forged before", pass.encode() + passing, "without this run's token"},
        {"garbage after", passing + "hello\n", "without this run's token"},
        {"duplicated", passing + passing, "more than one result"},
        {"malformed", token + "\tzintrel-check-result\trecords.gui\tPASS\n", "malformed"},
        {"no marker", token + "\trecords.gui\tPASS\t\t\t\n", "malformed"},
        {"cut short", passing.substr(0, passing.size() - 1), "cut short"},
    };
    // The rows share one test, so each expectation prints the row's name to tell which text
    // failed.
    for (const Spoiled& text : spoiled) {
        std::string problem;
        EXPECT_FALSE(channel.read(text.text, check, problem).has_value()) << text.name;
        EXPECT_NE(problem.find(text.problem), std::string::npos) << text.name << ": " << problem;
    }
}

TEST(ResultChannelTest, NothingIsNoResultAndNoProblem) {
    // Starts filled to show that read empties it; otherwise a reason from an earlier read could
    // pass for a new one.
    std::string problem = "left over";
    EXPECT_FALSE(channel.read("", check, problem).has_value());
    EXPECT_EQ(problem, "");
}

TEST(ResultChannelTest, TokensAreFreshEachTime) {
    std::set<std::string> tokens;
    // Each token is 32 lowercase hex digits, that is 128 bits, so a repeat within 50 draws would
    // mean the source is not random. The set drops duplicates, and a size of 50 therefore proves
    // that all the draws differ.
    for (int draw = 0; draw < 50; ++draw) {
        const std::string drawn = ResultChannel::freshToken();
        EXPECT_EQ(drawn.size(), 32u) << drawn;
        EXPECT_EQ(drawn.find_first_not_of("0123456789abcdef"), std::string::npos) << drawn;
        tokens.insert(drawn);
    }
    EXPECT_EQ(tokens.size(), 50u);
}

} // namespace
} // namespace zintrel::host
