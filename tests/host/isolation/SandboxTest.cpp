// The sandbox: only the one answer its child sends under the run's token is
// taken; anything else in the channel is refused with a reason, never read
// as an answer; and each way a child can end is told apart.

#include "host/isolation/Sandbox.h"
#include "host/isolation/SandboxChannel.h"
#include "host/isolation/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <thread>
#include <unistd.h>

namespace zintrel::host {
namespace {

// It has the form freshToken is held to below: 32 lowercase hexadecimal digits.
const std::string token = "00112233445566778899aabbccddeeff";
const SandboxChannel channel(token);
// The tab and the line break inside the string show that an answer survives a channel whose own
// text is divided into lines.
const nlohmann::json answer = {{"note", "a\tnote\nover lines"}, {"count", 3}};

// Writing and reading go through the same channel object, so both use one token, and the answer
// must come back equal to what went in.
TEST(SandboxChannelTest, CarriesTheAnswerAndTheWordOfATerminate) {
    const SandboxChannel::Reading answered = channel.read(channel.answerText(answer));
    EXPECT_EQ(answered.kind, SandboxChannel::Reading::Kind::answered) << answered.problem;
    EXPECT_EQ(answered.answer, answer);
    EXPECT_EQ(channel.read(channel.terminatedText()).kind, SandboxChannel::Reading::Kind::terminated);
    // The answer may be anything the body makes, null among it.
    EXPECT_EQ(channel.read(channel.answerText(nullptr)).kind, SandboxChannel::Reading::Kind::answered);
}

// An empty channel is a kind of its own, so a child that wrote nothing is not mistaken for one
// whose channel was tampered with.
TEST(SandboxChannelTest, NothingIsNoAnswerAndNoProblem) {
    const SandboxChannel::Reading reading = channel.read("");
    EXPECT_EQ(reading.kind, SandboxChannel::Reading::Kind::nothing);
    EXPECT_EQ(reading.problem, "");
}

// Each case is cut or joined from one intact text, whose first line is the header and whose rest
// is the body. A spoiled text thus differs from a sound one in a single respect, and the reason
// must match that respect.
TEST(SandboxChannelTest, AnythingElseIsSpoiledWithAReason) {
    const std::string intact = channel.answerText(answer);
    // Without its header the body is refused for the missing token; put after an intact text, it
    // counts as something written after the answer.
    const std::string body = intact.substr(intact.find('\n') + 1);
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } spoiled[] = {
        {"written before", "library  forged\n" + intact, "without this run's token"},
        {"another run's token", SandboxChannel("ffeeddccbbaa99887766554433221100").answerText(answer),
         "without this run's token"},
        {"no header", body, "without this run's token"},
        {"written after", intact + "library  forged\n", "after the answer"},
        {"two answers", intact + body, "after the answer"},
        {"cut short", intact.substr(0, intact.size() - 1), "cut short"},
        {"header only", intact.substr(0, intact.find('\n') + 1), "cut short"},
        {"not JSON", intact.substr(0, intact.find('\n') + 1) + "{\"answer\": \n", "no answer the sandbox sent"},
        {"another document", intact.substr(0, intact.find('\n') + 1) + "{\"verdict\": \"PASS\"}\n",
         "no answer the sandbox sent"},
        {"a terminate's word that is not", intact.substr(0, intact.find('\n') + 1) + "{\"terminated\": 1}\n",
         "no answer the sandbox sent"},
    };
    for (const auto& text : spoiled) {
        const SandboxChannel::Reading reading = channel.read(text.text);
        EXPECT_EQ(reading.kind, SandboxChannel::Reading::Kind::spoiled) << text.name;
        // Only a part of the reason is compared, so its full wording may change as long as this
        // part stays.
        EXPECT_NE(reading.problem.find(text.problem), std::string::npos) << text.name << ": " << reading.problem;
    }
}

// The set drops duplicates, so it reaches 50 only if no two of the 50 draws are equal.
TEST(SandboxChannelTest, TokensAreFreshEachTime) {
    std::set<std::string> tokens;
    for (int draw = 0; draw < 50; ++draw) {
        const std::string drawn = SandboxChannel::freshToken();
        EXPECT_EQ(drawn.size(), 32u) << drawn;
        EXPECT_EQ(drawn.find_first_not_of("0123456789abcdef"), std::string::npos) << drawn;
        tokens.insert(drawn);
    }
    EXPECT_EQ(tokens.size(), 50u);
}

// Jobs run in forked children here; on Windows a child is zintrel-host
// started again, which the program's own tests drive.
nlohmann::json echo(const nlohmann::json& arguments, JobPlace&) { return {{"echo", arguments}}; }
// The line on stderr goes out before the abort, so that a later test can look for it in what the
// sandbox kept of the child's output.
nlohmann::json crash(const nlohmann::json&, JobPlace&) {
    std::fputs("about to crash\n", stderr);
    // std::abort is not bound to flush open streams, so the line is pushed out first.
    std::fflush(stderr);
    std::abort();
}
// The 60 seconds are far beyond the limit the job is run with, so the body never gets to return
// its answer within it.
nlohmann::json hang(const nlohmann::json&, JobPlace&) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return nullptr;
}
// std::_Exit ends the process on the spot, without destructors or exit handlers, so the body never
// returns and no answer is sent.
nlohmann::json exitEarly(const nlohmann::json&, JobPlace&) { std::_Exit(7); }
// The default handler of std::terminate aborts just as crash does, yet this end is expected as
// terminated and not as crashed: the child has to send its word before it dies.
nlohmann::json terminate(const nlohmann::json&, JobPlace&) { std::terminate(); }
// A library that writes blindly to every descriptor it might not own.
nlohmann::json writeEverywhere(const nlohmann::json&, JobPlace&) {
    // The loop starts at 3 to leave out standard input, output and error. Most of these numbers
    // may not be open; a write to one that is closed just fails, and the result is dropped.
    for (int descriptor = 3; descriptor < 64; ++descriptor) {
        [[maybe_unused]] const auto wrote = write(descriptor, "forged\n", 7);
    }
    return {{"honest", true}};
}

class SandboxTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test's body from running, so no job is started where a child
    // cannot be forked with these functions in it.
    void SetUp() override {
        if (ChildProcess::restartsProgram()) {
            GTEST_SKIP() << "a child here is zintrel-host started again: IsolationTest drives it";
        }
    }
    Sandbox sandbox;
};

// The same body is run under both openings where that matters: writeEverywhere spoils a channel
// held from the start but still ends as answered when the channel is opened only to answer.
TEST_F(SandboxTest, TellsEachWayAJobEnds) {
    const struct {
        const char* name;
        SandboxBody body;
        ChannelOpening opening;
        SandboxEnd::Kind kind;
    } jobs[] = {
        {"answered", &echo, ChannelOpening::whenAnswering, SandboxEnd::Kind::answered},
        {"answered on a channel held throughout", &echo, ChannelOpening::beforeBody, SandboxEnd::Kind::answered},
        {"crashed", &crash, ChannelOpening::whenAnswering, SandboxEnd::Kind::crashed},
        {"timed out", &hang, ChannelOpening::whenAnswering, SandboxEnd::Kind::timedOut},
        {"exited without an answer", &exitEarly, ChannelOpening::whenAnswering, SandboxEnd::Kind::silent},
        {"terminated", &terminate, ChannelOpening::beforeBody, SandboxEnd::Kind::terminated},
        {"terminated, opening only to answer", &terminate, ChannelOpening::whenAnswering, SandboxEnd::Kind::terminated},
        // Writes into descriptors reach a channel held from the start only.
        {"written into a held channel", &writeEverywhere, ChannelOpening::beforeBody, SandboxEnd::Kind::spoiled},
        {"written around a channel opened to answer", &writeEverywhere, ChannelOpening::whenAnswering,
         SandboxEnd::Kind::answered},
    };
    for (const auto& job : jobs) {
        const SandboxJobKind kind{"test", job.body, job.opening};
        // The limit of 2.0 is what the hanging job runs into; the other bodies end by themselves
        // at once.
        const SandboxEnd end = sandbox.run(kind, {{"a", 1}}, 2.0);
        EXPECT_EQ(end.kind, job.kind) << job.name << ": " << end.child.how << " " << end.problem;
        // The crash record must be there after every end, a plain answer included, so its presence
        // alone does not mean that the child crashed.
        EXPECT_TRUE(end.crash.has_value()) << job.name << ": the crash record is shared";
        // The body is checked as well as the kind, because writeEverywhere can also end as
        // answered and its answer has no "echo" member.
        if (end.kind == SandboxEnd::Kind::answered && job.body == &echo) {
            EXPECT_EQ(end.answer["echo"]["a"], 1) << job.name;
        }
    }
}

TEST_F(SandboxTest, KeepsWhatTheChildPrintedAndHowItCrashed) {
    const SandboxEnd end = sandbox.run({"test", &crash, ChannelOpening::whenAnswering}, nullptr, 5.0);
    ASSERT_EQ(end.kind, SandboxEnd::Kind::crashed) << end.child.how;
    // Signal 6 is SIGABRT on Linux, which std::abort raises.
    EXPECT_NE(end.child.how.find("signal 6"), std::string::npos) << end.child.how;
    ASSERT_TRUE(end.crash.has_value());
    EXPECT_NE(end.child.tail.find("about to crash"), std::string::npos) << end.child.tail;
}

} // namespace
} // namespace zintrel::host
