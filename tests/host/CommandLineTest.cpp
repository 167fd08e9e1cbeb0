// The emulator's command line: what each way of typing it comes to, what it
// refuses, and the help of the program and of each command.

#include "host/HostRunner.h"
#include "host/cli/CommandLine.h"
#include "host/cli/OptionText.h"
#include "host/cli/ProtectedCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zintrel::test {
namespace {

using host::CommandLine;
using host::ParsedCommandLine;

// A file of this process's own for a stream the command line writes to
// (std::tmpfile under wine, with many test processes running, has given
// no file).
class ScratchStream {
public:
    explicit ScratchStream(const std::string& name)
        : path(temporaryFileOfThisProcess("cli-" + name)), file(std::fopen(path.string().c_str(), "w+b")) {
        if (file == nullptr) {
            throw std::runtime_error("no scratch file could be opened at " + path.string());
        }
    }
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;
    ~ScratchStream() {
        std::fclose(file);
        std::filesystem::remove(path);
    }
    std::FILE* stream() const noexcept { return file; }
    // Everything written to it so far.
    std::string content() const {
        std::string text;
        std::fflush(file);
        std::rewind(file);
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    std::filesystem::path path;
    std::FILE* file;
};

// One run of the parser together with what it wrote to each stream, so tests can check that it
// kept quiet or complained in the right place.
struct Parse {
    ParsedCommandLine parsed;
    std::string out;
    std::string err;
};

Parse parse(const std::vector<std::string>& arguments) {
    const ScratchStream out("out");
    const ScratchStream err("err");
    Parse result{CommandLine::parse(arguments, out.stream(), err.stream()), "", ""};
    result.out = out.content();
    result.err = err.content();
    return result;
}

// The options a line gives its command, as the fields that differ from the
// command's defaults, in the order the command's options are declared:
// "json pin-count=3 timeout=2.5".
std::string given(const CommandLine& line) {
    std::vector<std::string> words;
    const auto add = [&words](bool present, const std::string& word) {
        if (present) {
            words.push_back(word);
        }
    };
    const auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    const host::CommonOptions& common = line.common();
    const double defaultTimeout = line.command() == "check" ? host::CheckCommand::defaultTimeoutSeconds
                                                            : host::ProtectedCommand::defaultTimeoutSeconds;
    add(common.module.has_value(), "module=" + std::to_string(common.module.value_or(0)));
    if (line.command() == "info") {
        const host::InfoOptions& info = line.info();
        add(info.json, "json");
        add(info.pinCount.has_value(), "pin-count=" + std::to_string(info.pinCount.value_or(0)));
        add(info.trace, "trace");
    } else if (line.command() == "play") {
        const host::PlayOptions& play = line.play();
        const host::Sweep sweep = play.sweep.value_or(host::PlayOptions::defaultSweep);
        add(play.pin.has_value(), "pin=" + std::to_string(play.pin.value_or(0)));
        add(play.value.has_value(), "value=" + play.value.value_or(""));
        add(play.list.has_value(), "list=" + play.list.value_or(""));
        add(play.listFile.has_value(), "list-file=" + play.listFile.value_or(""));
        add(play.position.has_value(), "position=" + number(play.position.value_or(0.0)));
        add(play.selection.has_value(), "select=" + std::to_string(play.selection.value_or(0)));
        add(play.sweep.has_value(), "sweep=" + number(sweep.from) + ":" + number(sweep.to) + ":" + number(sweep.step));
        const char* const textCounts[] = {"honest", "-1", "0", "huge", "unterminated"};
        add(play.textCount != host::TextCountAnswer::honest,
            std::string("text-count=") + textCounts[static_cast<int>(play.textCount)]);
        add(play.reportBack, "report-back");
        add(play.trace, "trace");
    } else {
        const host::CheckOptions& check = line.check();
        add(check.listChecks, "list-checks");
        add(check.json, "json");
        add(check.junitXml.has_value(), "junit-xml=" + check.junitXml.value_or(""));
        add(check.only.has_value(), "only");
        add(check.exclude.has_value(), "exclude");
        add(check.seed.has_value(), "seed=" + std::to_string(check.seed.value_or(0)));
    }
    add(common.inProcess, "in-process");
    add(common.timeoutSeconds != defaultTimeout, "timeout=" + number(common.timeoutSeconds));
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

struct Accepted {
    std::vector<std::string> arguments;
    std::string command;
    std::string path;
    std::string options = "";
};

const Accepted acceptedLines[] = {
    {{"lib.so", "info"}, "info", "lib.so"},
    {{"info", "lib.so"}, "info", "lib.so"},
    // A path from the root is no option, whatever the platform.
    {{"/work/lib.dll", "info"}, "info", "/work/lib.dll"},
    {{"check", "/work/lib.dll", "--junit-xml", "/tmp/out.xml"}, "check", "/work/lib.dll", "junit-xml=/tmp/out.xml"},
    {{"info", "lib.so", "--json", "--pin-count", "3"}, "info", "lib.so", "json pin-count=3"},
    {{"info", "--pin-count", "3", "lib.so"}, "info", "lib.so", "pin-count=3"},
    {{"info", "--pin-count", "-2147483648", "lib.so"}, "info", "lib.so", "pin-count=-2147483648"},
    {{"info", "--trace", "--timeout", "2.5", "--in-process"}, "info", "", "trace in-process timeout=2.5"},
    // A day at most.
    {{"info", "lib.so", "--timeout", "86400"}, "info", "lib.so", "timeout=86400"},
    {{"check", "lib.so", "--timeout", "0.5", "--in-process"}, "check", "lib.so", "in-process timeout=0.5"},
    // A value is the next argument whatever it looks like.
    {{"lib.so", "play", "--position", "-inf"}, "play", "lib.so", "position=-inf"},
    {{"lib.so", "play", "--list", "--a,-b", "--text-count", "-1"}, "play", "lib.so", "list=--a,-b text-count=-1"},
    {{"lib.so", "play", "--text-count", "unterminated"}, "play", "lib.so", "text-count=unterminated"},
    {{"lib.so", "play", "--sweep", "-0.25:1.25:0.0625", "--report-back"},
     "play",
     "lib.so",
     "sweep=-0.25:1.25:0.0625 report-back"},
    // 100000 rows at most.
    {{"lib.so", "play", "--sweep", "0:100000:1"}, "play", "lib.so", "sweep=0:100000:1"},
    // Numbers are read as decimal.
    {{"lib.so", "play", "--select", "010"}, "play", "lib.so", "select=10"},
    // Given twice, the last one counts.
    {{"lib.so", "play", "--select", "1", "--select", "2"}, "play", "lib.so", "select=2"},
    {{"check", "lib.so", "--only", "gui.*:records.gui", "--exclude", "*repeat*", "--seed", "17", "--json",
      "--junit-xml", "out.xml"},
     "check",
     "lib.so",
     "json junit-xml=out.xml only exclude seed=17"},
    {{"check", "lib.so", "--seed", "9999999999999999999"}, "check", "lib.so", "seed=9999999999999999999"},
    // An empty path is a path given, for the command to refuse.
    {{"check", ""}, "check", ""},
    {{"check", "lib.so", "--only", ""}, "check", "lib.so", "only"},
    {{"check", "--list-checks"}, "check", "", "list-checks"},
    {{"check", "lib.so", "--module", "1"}, "check", "lib.so", "module=1"},
    {{"lib.so", "info", "--module", "2"}, "info", "lib.so", "module=2"},
    {{"play", "lib.so", "--module", "1", "--pin", "2", "--value", "-0.5", "--list-file", "items.txt"},
     "play",
     "lib.so",
     "module=1 pin=2 value=-0.5 list-file=items.txt"},
};

TEST(CommandLineTest, EachWayOfTypingItComesToTheSameOptions) {
    for (const Accepted& accepted : acceptedLines) {
        const std::string typed = ::testing::PrintToString(accepted.arguments);
        const Parse result = parse(accepted.arguments);
        ASSERT_TRUE(result.parsed.line.has_value()) << typed << ": " << result.err;
        const CommandLine& line = *result.parsed.line;
        EXPECT_EQ(line.command(), accepted.command) << typed;
        EXPECT_EQ(line.path(), accepted.path) << typed;
        EXPECT_EQ(given(line), accepted.options) << typed;
        EXPECT_EQ(result.out + result.err, "") << typed;
    }
}

// --only and --exclude are read as patterns over check names.
TEST(CommandLineTest, CheckNamesArePickedByPattern) {
    const Parse result = parse({"check", "lib.so", "--only", "gui.*:records.gui", "--exclude", "*repeat*"});
    ASSERT_TRUE(result.parsed.line.has_value()) << result.err;
    const host::CheckOptions& check = result.parsed.line->check();
    ASSERT_TRUE(check.only && check.exclude);
    EXPECT_TRUE(check.only->matches("gui.long-texts"));
    EXPECT_TRUE(check.only->matches("records.gui"));
    EXPECT_FALSE(check.only->matches("records.processing"));
    EXPECT_TRUE(check.exclude->matches("load.repeat-20"));
    EXPECT_FALSE(check.exclude->matches("gui.long-texts"));
}

struct Refused {
    std::vector<std::string> arguments;
    // A fragment the message must contain, not its full text, so wording around it may change.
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
        // Each value is read once, here, whichever command takes it.
        {{"info", "lib.so", "--timeout", "0"}, "info: --timeout needs a number of seconds above 0"},
        {{"info", "lib.so", "--timeout", "nan"}, "info: --timeout needs a number of seconds above 0"},
        {{"play", "lib.so", "--timeout", "86401"}, "play: --timeout needs a number of seconds above 0"},
        {{"check", "lib.so", "--timeout", "2s"}, "check: --timeout needs a number of seconds above 0"},
        {{"info", "lib.so", "--pin-count", "0x10"}, "info: --pin-count needs a 32-bit integer"},
        {{"info", "lib.so", "--module", "-1"}, "info: --module needs a module index, 0 or more"},
        {{"check", "lib.so", "--module", "2147483648"}, "check: --module needs a module index, 0 or more"},
        {{"check", "lib.so", "--seed", "-4"}, "check: --seed needs a whole number"},
        {{"check", "lib.so", "--seed", "12345678901234567890"}, "check: --seed needs a whole number"},
        {{"play", "lib.so", "--pin", "1.5", "--value", "1"}, "play: --pin needs a 32-bit integer"},
        {{"play", "lib.so", "--sweep", "0:1"}, "play: --sweep needs FROM:TO:STEP"},
        {{"play", "lib.so", "--sweep", "0:100001:1"}, "play: --sweep needs FROM:TO:STEP"},
        {{"play", "lib.so", "--text-count", "HONEST"}, "play: --text-count needs honest, -1, 0, huge or unterminated"},
        // And the play options that do not go together.
        {{"play", "lib.so", "--pin", "1"}, "play: --pin and --value go together"},
        {{"play", "lib.so", "--value", "1"}, "play: --pin and --value go together"},
        {{"play", "lib.so", "--sweep", "0:1:0.5", "--select", "1"},
         "play: give one of --pin, --position, --select and --sweep"},
        {{"play", "lib.so", "--list", "a", "--list-file", "items.txt"}, "play: give one of --list and --list-file"},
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
    using host::OptionText;
    EXPECT_EQ(OptionText::int32From("010"), 10);
    EXPECT_EQ(OptionText::int32From("-2147483648"), INT32_MIN);
    EXPECT_EQ(OptionText::int32From("2147483648"), std::nullopt);
    EXPECT_EQ(OptionText::int32From("0x10"), std::nullopt);
    EXPECT_EQ(OptionText::int32From(""), std::nullopt);
    EXPECT_EQ(OptionText::numberFrom("0.125"), 0.125);
    EXPECT_EQ(OptionText::numberFrom("1.5x"), std::nullopt);
    EXPECT_EQ(OptionText::numberFrom(""), std::nullopt);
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
          "--text-count MODE", "--report-back", "--trace", "--timeout SECONDS", "--in-process", "--module N", "--pin N",
          "--value V", "--list-file FILE"}},
        {{"check", "--help", "--seed", "4"},
         {"Usage: zintrel-host check", "--json", "--junit-xml FILE", "--only PATTERNS", "--exclude PATTERNS",
          "--seed N", "--in-process", "--timeout SECONDS", "--list-checks", "--module N", "NO_COLOR"}},
        // A value the command cannot take does not hide the help asked for.
        {{"play", "--pin", "x", "--help"}, {"Usage: zintrel-host play", "--pin N"}},
        {{"info", "--help", "--timeout", "0"}, {"Usage: zintrel-host info", "--timeout SECONDS"}},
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
    // The expected version is taken from the built library's own report instead of being written
    // here, so a new release needs no change to this test.
    const auto info = documentOf(runHost({"info", builtLibrary(), "--json"}));
    const std::string name = info["module"].value("name", "");
    // Ends the test on a missing or odd name, because cutting off the nine characters of the
    // prefix from a shorter one would throw.
    ASSERT_TRUE(name.starts_with("Zintrel v")) << name;
    const ProgramRun run = runHost({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    // What follows the v in the module's name must follow the program's name: a module called
    // Zintrel v1.2 would call for zintrel-host 1.2. Comparing the whole list also rules out
    // further lines.
    EXPECT_EQ(run.outLines(), std::vector<std::string>{"zintrel-host " + name.substr(std::string("Zintrel v").size())});
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace zintrel::test
