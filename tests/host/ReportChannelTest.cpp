// The channel the report of info and play travels on: only exactly one frame
// with the run's token is a report; anything else written into it, before or
// after, or a frame cut short, is refused.

#include "host/isolation/ReportChannel.h"

#include <gtest/gtest.h>

namespace zintrel::host {
namespace {

// These constants are initialised in the order they are defined: the channel needs the token, and
// the intact frame needs both the channel and the report.
const std::string token = "00112233445566778899aabbccddeeff";
const ReportChannel channel(token);
// The texts hold tabs and newlines, the characters that also separate the header's fields and end
// the header, so a reader that split the whole frame on them would fail.
const CommandReport made{3, "library  x\nmodule 0\n\tid\n", "zintrel-host: a complaint\n"};
const std::string intact = channel.frame(made);

TEST(ReportChannelTest, CarriesTheStatusAndBothTextsAsMade) {
    // A report with status 0 and two empty texts must still read as a report, unlike an empty
    // channel.
    for (const CommandReport& report : {made, CommandReport{0, "", ""}, CommandReport{1, std::string(100000, 'r'), ""}}) {
        std::string problem;
        const auto read = channel.read(channel.frame(report), problem);
        ASSERT_TRUE(read.has_value()) << problem;
        EXPECT_EQ(read->status, report.status);
        EXPECT_EQ(read->out, report.out);
        EXPECT_EQ(read->err, report.err);
        EXPECT_EQ(problem, "");
    }
}

TEST(ReportChannelTest, NothingSentIsNoReportAndNoTampering) {
    // The text set beforehand shows that read clears the problem: no value with an empty problem
    // means nothing was sent, while no value with a reason means a refusal.
    std::string problem = "stale";
    EXPECT_FALSE(channel.read("", problem).has_value());
    EXPECT_EQ(problem, "");
}

struct Tampered {
    // Becomes the last part of the test's name, so it must be unique and hold no spaces or
    // hyphens.
    const char* name;
    std::string text;
};

class ReportChannelTamperingTest : public ::testing::TestWithParam<Tampered> {};

TEST_P(ReportChannelTamperingTest, IsRefusedWithAReason) {
    std::string problem;
    EXPECT_FALSE(channel.read(GetParam().text, problem).has_value());
    EXPECT_FALSE(problem.empty());
}

// Most rows spoil one thing. ForgedHeader gives the right length, 7 for "forged!", but leaves the
// token empty; LengthsNotNumbers and ExtraField have the right token, so only the form of the
// header can refuse them. CutShort lacks just the final byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReportChannelTamperingTest,
    ::testing::Values(Tampered{"WrittenBefore", "library  forged\n" + intact},
                      Tampered{"WrittenAfter", intact + "library  forged\n"},
                      Tampered{"CutShort", intact.substr(0, intact.size() - 1)},
                      Tampered{"HeaderOnly", intact.substr(0, intact.find('\n'))},
                      Tampered{"AnotherRunsToken", ReportChannel("ffeeddccbbaa99887766554433221100").frame(made)},
                      Tampered{"ForgedHeader", "zintrel-command-report\t\t0\t7\t0\nforged!"},
                      Tampered{"LengthsNotNumbers", "zintrel-command-report\t" + token + "\t0\tx\t0\n"},
                      Tampered{"ExtraField", "zintrel-command-report\t" + token + "\t0\t0\t0\t0\n"},
                      Tampered{"ForgedText", "library  forged\nmodule 0\n"}),
    [](const ::testing::TestParamInfo<Tampered>& info) { return info.param.name; });

} // namespace
} // namespace zintrel::host
