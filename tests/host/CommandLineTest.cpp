// The emulator's command line: what each way of typing it comes to, what it
// refuses, and the help of the program and of each command.

#include "host/HostRunner.h"
#include "host/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zintrel::test {
namespace {

using host::CommandLine;
using host::ParsedCommandLine;

// Everything written to a temporary file, which is closed.
std::string contentOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    std::fclose(file);
    return text;
}

struct Parse {
    ParsedCommandLine parsed;
    std::string out;
    std::string err;
};

Parse parse(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Parse result{CommandLine::parse(arguments, out, err), "", ""};
    result.out = contentOf(out);
    result.err = contentOf(err);
    return result;
}

struct Accepted {
    std::vector<std::string> arguments;
    std::string command;
    std::string path;
    std::set<std::string> flags = {};
    std::map<std::string, std::string> values = {};
};

const Accepted acceptedLines[] = {
    {{"lib.so", "info"}, "info", "lib.so"},
    {{"info", "lib.so"}, "info", "lib.so"},
    // A path from the root is no option, whatever the platform.
    {{"/work/lib.dll", "info"}, "info", "/work/lib.dll"},
    {{"check", "/work/lib.dll", "--junit-xml", "/tmp/out.xml"}, "check", "/work/lib.dll", {},
     {{"--junit-xml", "/tmp/out.xml"}}},
    {{"info", "lib.so", "--json", "--pin-count", "3"}, "info", "lib.so", {"--json"}, {{"--pin-count", "3"}}},
    {{"info", "--pin-count", "3", "lib.so"}, "info", "lib.so", {}, {{"--pin-count", "3"}}},
    {{"info", "--trace", "--timeout", "2.5", "--in-process"}, "info", "", {"--trace", "--in-process"},
     {{"--timeout", "2.5"}}},
    // A value is the next argument whatever it looks like.
    {{"lib.so", "play", "--position", "-inf"}, "play", "lib.so", {}, {{"--position", "-inf"}}},
    {{"lib.so", "play", "--list", "--a,-b", "--text-count", "-1"}, "play", "lib.so", {},
     {{"--list", "--a,-b"}, {"--text-count", "-1"}}},
    {{"lib.so", "play", "--sweep", "-0.25:1.25:0.0625", "--report-back"}, "play", "lib.so", {"--report-back"},
     {{"--sweep", "-0.25:1.25:0.0625"}}},
    // Numbers stay as typed, for the command to read as decimal.
    {{"lib.so", "play", "--select", "010"}, "play", "lib.so", {}, {{"--select", "010"}}},
    // Given twice, the last one counts.
    {{"lib.so", "play", "--select", "1", "--select", "2"}, "play", "lib.so", {}, {{"--select", "2"}}},
    {{"check", "lib.so", "--only", "gui.*:records.gui", "--exclude", "*repeat*", "--seed", "17", "--json",
      "--junit-xml", "out.xml"},
     "check", "lib.so", {"--json"},
     {{"--only", "gui.*:records.gui"}, {"--exclude", "*repeat*"}, {"--seed", "17"}, {"--junit-xml", "out.xml"}}},
    // An empty path is a path given, for the command to refuse.
    {{"check", ""}, "check", ""},
    {{"check", "lib.so", "--only", ""}, "check", "lib.so", {}, {{"--only", ""}}},
    {{"check", "--list-checks"}, "check", "", {"--list-checks"}},
    {{"check", "lib.so", "--module", "1"}, "check", "lib.so", {}, {{"--module", "1"}}},
    {{"lib.so", "info", "--module", "2"}, "info", "lib.so", {}, {{"--module", "2"}}},
    {{"play", "lib.so", "--module", "1", "--pin", "2", "--value", "-0.5", "--list-file", "items.txt"}, "play",
     "lib.so", {}, {{"--module", "1"}, {"--pin", "2"}, {"--value", "-0.5"}, {"--list-file", "items.txt"}}},
};

TEST(CommandLineTest, EachWayOfTypingItComesToTheSameLine) {
    for (const Accepted& accepted : acceptedLines) {
        const std::string typed = ::testing::PrintToString(accepted.arguments);
        const Parse result = parse(accepted.arguments);
        ASSERT_TRUE(result.parsed.line.has_value()) << typed << ": " << result.err;
        const CommandLine& line = *result.parsed.line;
        EXPECT_EQ(line.command(), accepted.command) << typed;
        EXPECT_EQ(line.path(), accepted.path) << typed;
        for (const char* flag : {"--json", "--trace", "--in-process", "--report-back", "--list-checks"}) {
            EXPECT_EQ(line.has(flag), accepted.flags.count(flag) != 0) << typed << " " << flag;
        }
        for (const char* option : {"--pin-count", "--timeout", "--position", "--select", "--sweep", "--list",
                                   "--text-count", "--only", "--exclude", "--seed", "--junit-xml", "--module", "--pin", "--value",
                                   "--list-file"}) {
            const auto expected = accepted.values.find(option);
            EXPECT_EQ(line.value(option), expected == accepted.values.end()
                                               ? std::nullopt
                                               : std::optional<std::string>(expected->second))
                << typed << " " << option;
        }
        EXPECT_EQ(result.out + result.err, "") << typed;
    }
}

struct Refused {
    std::vector<std::string> arguments;
    const char* problem;
};

TEST(CommandLineTest, RefusesWhatItCannotUseInOneLine) {
    const Refused refusals[] = {
        {{}, "no command given"},
        {{"lib.so"}, "no command given"},
        {{"lib.so", "frobnicate"}, "frobnicate"},
        {{"info", "lib.so", "--frobnicate"}, "info: "},
        {{"check", "lib.so", "--seed"}, "check: --seed"},
        {{"play", "lib.so", "--list"}, "play: --list"},
        {{"lib.so", "info", "other.so"}, "unexpected argument other.so"},
        {{"check", "lib.so", "other.so"}, "other.so"},
        {{"info", "lib.so", "check"}, "check"},
        // Each command takes its own options only.
        {{"info", "lib.so", "--seed", "4"}, "info: "},
        {{"check", "lib.so", "--trace"}, "check: "},
        {{"info", "lib.so", "--pin", "1"}, "info: "},
        {{"check", "lib.so", "--module"}, "check: --module"},
    };
    for (const Refused& refusal : refusals) {
        const std::string typed = ::testing::PrintToString(refusal.arguments);
        const Parse result = parse(refusal.arguments);
        EXPECT_FALSE(result.parsed.line.has_value()) << typed;
        EXPECT_EQ(result.parsed.exitStatus, 2) << typed;
        EXPECT_EQ(result.out, "") << typed;
        EXPECT_TRUE(result.err.starts_with("zintrel-host: ")) << typed << ": " << result.err;
        EXPECT_NE(result.err.find(refusal.problem), std::string::npos) << typed << ": " << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << typed << ": one line, " << result.err;
    }
}

TEST(CommandLineTest, NumbersAreReadWholeAndDecimal) {
    EXPECT_EQ(CommandLine::int32From("010"), 10);
    EXPECT_EQ(CommandLine::int32From("-2147483648"), INT32_MIN);
    EXPECT_EQ(CommandLine::int32From("2147483648"), std::nullopt);
    EXPECT_EQ(CommandLine::int32From("0x10"), std::nullopt);
    EXPECT_EQ(CommandLine::int32From(""), std::nullopt);
    EXPECT_EQ(CommandLine::numberFrom("0.125"), 0.125);
    EXPECT_EQ(CommandLine::numberFrom("1.5x"), std::nullopt);
    EXPECT_EQ(CommandLine::numberFrom(""), std::nullopt);
}

// Help is asked for of the program itself, which exits at once.
TEST(CommandLineTest, HelpExplainsEveryOption) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<const char*> shown;
    } helps[] = {
        {{"--help"}, {"Usage: zintrel-host", "info", "play", "check", "PATH", "--version"}},
        {{"-h"}, {"Usage: zintrel-host", "info", "play", "check"}},
        {{"info", "--help"},
         {"Usage: zintrel-host info", "--json", "--pin-count N", "--trace", "--timeout SECONDS", "--in-process",
          "--module N"}},
        {{builtLibrary(), "play", "--help"},
         {"Usage: zintrel-host play", "--list TEXT", "--position P", "--select I", "--sweep FROM:TO:STEP",
          "--text-count MODE", "--report-back", "--trace", "--timeout SECONDS", "--in-process", "--module N",
          "--pin N", "--value V", "--list-file FILE"}},
        {{"check", "--help", "--seed", "4"},
         {"Usage: zintrel-host check", "--json", "--junit-xml FILE", "--only PATTERNS", "--exclude PATTERNS",
          "--seed N", "--in-process", "--timeout SECONDS", "--list-checks", "--module N", "NO_COLOR"}},
    };
    for (const auto& help : helps) {
        const std::string typed = ::testing::PrintToString(help.arguments);
        const ProgramRun run = runHost(help.arguments);
        EXPECT_EQ(run.status, 0) << typed << ": " << run.err;
        EXPECT_EQ(run.err, "") << typed;
        for (const char* text : help.shown) {
            EXPECT_NE(run.out.find(text), std::string::npos) << typed << " shows " << text << "\n" << run.out;
        }
        EXPECT_EQ(run.out.find("sandbox"), std::string::npos) << typed << ": the children's command stays hidden";
        for (const std::string& line : run.outLines()) {
            EXPECT_LE(line.size(), 100u) << typed << ": help fits 100 columns\n" << line;
        }
    }
}

// The version is the project's, which the built module's name carries too.
TEST(CommandLineTest, VersionIsTheProjects) {
    const auto info = documentOf(runHost({"info", builtLibrary(), "--json"}));
    const std::string name = info["module"].value("name", "");
    ASSERT_TRUE(name.starts_with("Zintrel v")) << name;
    const ProgramRun run = runHost({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.outLines(), std::vector<std::string>{"zintrel-host " + name.substr(std::string("Zintrel v").size())});
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace zintrel::test
