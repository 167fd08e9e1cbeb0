// `zintrel-host info` and `zintrel-host play` on the built library: what they
// print, and that play shows the module's mapping on a four-item list.

#include "abi/SEGUIRecord.h"
#include "host/HostRunner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <regex>

namespace zintrel::test {
namespace {

// Each line is tested by itself, so ^ and $ in a pattern mean the ends of one printed line; a
// pattern without them may match anywhere in it. Literal dots and parentheses have to be escaped
// by the caller.
bool hasLine(const ProgramRun& run, const std::string& pattern) {
    const std::regex expression(pattern);
    for (const std::string& line : run.outLines()) {
        if (std::regex_search(line, expression)) {
            return true;
        }
    }
    return false;
}

TEST(InfoTest, ListsTheModulesPinsAndWhatOpeningSent) {
    const ProgramRun run = runHost({builtLibrary(), "info"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(hasLine(run, R"(^  id +Zintrel$)")) << run.out;
    EXPECT_TRUE(hasLine(run, R"(^  flags +0x100$)")) << run.out;
    EXPECT_TRUE(hasLine(run, R"(^    0 +Animation Position +0 +6 +gui$)")) << run.out;
    EXPECT_TRUE(hasLine(run, R"(^    1 +List +1 +0 +gui$)")) << run.out;
    // Both pins are GUI pins, so the host offers no processing-side slot.
    EXPECT_TRUE(hasLine(run, R"(^  open \(opcode 0, host pin count 0\) answered 0 and sent 2 requests$)")) << run.out;
    const std::string out = run.out;
    const auto pinCount = out.find("request 14 pinCount");
    const auto opened = out.find("request 10 moduleOpened");
    // npos is the largest value of its type, so without these two stops a missing moduleOpened
    // line would still pass the order check below.
    ASSERT_NE(pinCount, std::string::npos) << out;
    ASSERT_NE(opened, std::string::npos) << out;
    EXPECT_LT(pinCount, opened) << "request 10 comes last";
    EXPECT_TRUE(hasLine(run, R"(^GUI-side instance created and ended \(opcode 1 answered 1\)$)")) << run.out;
}

// Equal output for both argument orders shows that the path is taken wherever it stands; the id
// line checked on the second run keeps two equally empty reports from passing.
TEST(InfoTest, TakesThePathBeforeOrAfterTheCommand) {
    const ProgramRun before = runHost({builtLibrary(), "info"});
    const ProgramRun after = runHost({"info", builtLibrary()});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_TRUE(hasLine(after, R"(^  id +Zintrel$)")) << after.out;
    // Record addresses differ from run to run; the report does not show them.
    EXPECT_EQ(before.out, after.out);
}

TEST(InfoTest, RefusesAPinCountItCannotRead) {
    // A count past 32 bits must not be clamped to the nearest limit and used.
    for (const char* count : {"two", "3x", "", "2147483648", "99999999999", "-2147483649"}) {
        const ProgramRun run = runHost({builtLibrary(), "info", "--pin-count", count});
        EXPECT_EQ(run.status, 2) << "--pin-count \"" << count << "\": " << run.out;
        EXPECT_NE(run.err.find("--pin-count needs a 32-bit integer"), std::string::npos) << count << ": " << run.err;
        EXPECT_EQ(run.out, "") << count;
    }
    // The two ends of the 32-bit range are still taken; with 2147483648 and -2147483649 refused
    // above, this pins the limit exactly on both sides.
    for (const char* count : {"2147483647", "-2147483648"}) {
        const ProgramRun run = runHost({builtLibrary(), "info", "--pin-count", count});
        EXPECT_EQ(run.status, 0) << count << ": " << run.err;
        EXPECT_NE(run.out.find(std::string("host pin count ") + count), std::string::npos) << run.out;
    }
}

TEST(InfoTest, JsonCarriesTheSame) {
    const ProgramRun run = runHost({"info", builtLibrary(), "--json", "--pin-count", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto document = documentOf(run);
    std::vector<std::string> keys;
    // The items of an ordered_json come in the order they were printed, so the comparison checks
    // the order of the keys as well as their names.
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"library", "module", "sampleRate", "blockSize", "pins", "open",
                                              "processingEnded", "guiEnded"}))
        << document;
    EXPECT_EQ(document["module"].value("id", ""), "Zintrel") << document;
    EXPECT_EQ(document["module"].value("name", ""), "Zintrel v1.0") << document;
    EXPECT_EQ(document.value("sampleRate", 0.0), 44100.0) << document;
    EXPECT_EQ(document["pins"], nlohmann::ordered_json::parse(R"([
        {"index": 0, "name": "Animation Position", "direction": 0, "datatype": 6, "flags": 1024, "flagNames": "gui"},
        {"index": 1, "name": "List", "direction": 1, "datatype": 0, "flags": 1024, "flagNames": "gui"}])"))
        << document;
    const auto& open = document["open"];
    // The 3 is the --pin-count given above, and it comes back as the answer to request 14 below;
    // the text report made without the option shows a host pin count of 0.
    EXPECT_EQ(open.value("hostPinCount", 0), 3) << document;
    EXPECT_EQ(open.value("answer", -1), 0) << document;
    // Both requests are indexed below, so the test stops here unless there are exactly two.
    ASSERT_TRUE(open.contains("requests") && open["requests"].size() == 2) << document;
    EXPECT_EQ(open["requests"][0], nlohmann::ordered_json::parse(
                                       R"({"request": 14, "name": "pinCount", "index": 0, "value": 0, "answer": 3})"))
        << document;
    EXPECT_EQ(open["requests"][1].value("request", 0), 10) << document;
}

// The module's rule, as the host sees it: with N items, step = 1/(N-1) in
// single precision; a position selects the first item i with position <=
// i x step (in double), or -1; an item i moves the position to i x 1/(N-1),
// formed in double and rounded to single precision.
std::int32_t itemForPosition(float position, std::int32_t items) {
    // With four items the step is 1/3 rounded up to single precision, about 0.333333343, so 3 x
    // step is slightly above 1 and position 1 still selects item 3. There must be at least two
    // items, or the division has no finite result.
    const auto step = static_cast<float>(1.0 / (items - 1));
    for (std::int32_t i = 0; i < items; ++i) {
        // The step is multiplied in double, so no second rounding to single precision moves a
        // boundary. For 0.01, item 0 fails (0.01 > 0) and item 1 holds. A NaN fails each
        // comparison and gives -1, as does a position above the last boundary; minus infinity
        // gives item 0.
        if (static_cast<double>(position) <= i * static_cast<double>(step)) {
            return i;
        }
    }
    return -1;
}

// No range check is made: item -1 of four gives about -0.333333343 and item 5 about 1.66666663,
// which is what the selection test expects of the module for numbers outside the list.
float positionForItem(std::int32_t item, std::int32_t items) { return static_cast<float>(item * (1.0 / (items - 1))); }

std::string bitsOf(float number) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", std::bit_cast<std::uint32_t>(number));
    return text;
}

// Nine significant digits are enough to read any finite float back to the same bits, so the
// position given to the host is the one the expectation is computed from.
std::string printed(float number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(number));
    return text;
}

constexpr std::int32_t fourItems = 4;

TEST(PlayTest, PositionsSelectTheItemTheRuleGives) {
    // Several values stand on or beside the rule's boundaries: the step itself still selects item
    // 1, the next float above it item 2; 2 x step and the float just below it both select item 2.
    // Others lie inside an interval, outside 0 to 1, or are not finite.
    const float positions[] = {0.0f,
                               -0.0f,
                               0.01f,
                               0.3333333432674407958984375f,
                               std::nextafter(0.3333333432674407958984375f, 1.0f),
                               0.5f,
                               std::nextafter(0.6666666865348816f, 0.0f),
                               0.6666666865348816f,
                               0.75f,
                               1.0f,
                               -0.5f,
                               1.5f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::future<ProgramRun>> runs;
    for (const float position : positions) {
        // The runs go side by side, one thread each, with the position captured by value because
        // the loop may have moved on before the thread reads it. The futures keep the order of the
        // positions, so the second loop can pair them by index.
        runs.push_back(std::async(std::launch::async, [position] {
            return runHost({builtLibrary(), "play", "--position", printed(position)});
        }));
    }
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const ProgramRun run = runs[at].get();
        const float position = positions[at];
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(hasLine(run, "^list \"one,two,three,four\"$")) << "the default list is the four-item one";
        EXPECT_TRUE(hasLine(run, "^module wrote pin 1 = " + std::to_string(itemForPosition(position, fourItems)) + "$"))
            << "position " << printed(position) << "\n"
            << run.out;
    }
    // Worked values of the rule itself.
    EXPECT_EQ(itemForPosition(0.01f, fourItems), 1);
    EXPECT_EQ(itemForPosition(1.5f, fourItems), -1);
    EXPECT_EQ(itemForPosition(-0.5f, fourItems), 0);
}

TEST(PlayTest, SelectionsMoveThePositionTheRuleGives) {
    // -1 and 5 lie outside a four-item list; the module is expected to apply the same formula to
    // them rather than clamp or ignore them.
    const std::int32_t items[] = {0, 1, 2, 3, -1, 5};
    std::vector<std::future<ProgramRun>> runs;
    for (const std::int32_t item : items) {
        runs.push_back(std::async(std::launch::async, [item] {
            return runHost({builtLibrary(), "play", "--list", "a,b,c,d", "--select", std::to_string(item)});
        }));
    }
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const ProgramRun run = runs[at].get();
        const float expected = positionForItem(items[at], fourItems);
        EXPECT_TRUE(hasLine(run, "^module wrote pin 0 = .* \\(" + bitsOf(expected) + "\\)$"))
            << "item " << items[at] << "\n"
            << run.out;
    }
    // Fixed bit patterns hold the helper itself to known values, since the loop above compares the
    // module with the helper alone. Item 3 gives exactly 1, and item -1 differs from item 1 in the
    // sign bit alone.
    EXPECT_EQ(bitsOf(positionForItem(1, fourItems)), "0x3EAAAAAB");
    EXPECT_EQ(bitsOf(positionForItem(-1, fourItems)), "0xBEAAAAAB");
    EXPECT_EQ(bitsOf(positionForItem(5, fourItems)), "0x3FD55555");
    EXPECT_EQ(bitsOf(positionForItem(3, fourItems)), "0x3F800000");
}

TEST(PlayTest, SweepPrintsPositionAndSelectedItem) {
    // From -0.25 to 1.25 is 1.5, or 24 steps of 0.0625, so with both ends there are 25 rows. These
    // positions are exact in binary, so no rounding can add or drop the last row.
    const ProgramRun run = runHost({builtLibrary(), "play", "--sweep", "-0.25:1.25:0.0625"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::regex row(R"(^(\S+) \((0x[0-9A-F]{8})\) +(-?\d+)$)");
    int rows = 0;
    for (const std::string& line : run.outLines()) {
        std::smatch match;
        if (!std::regex_match(line, match, row)) {
            continue;
        }
        // The position is rebuilt from the printed bits, not from the decimal text, so the rule is
        // applied to the exact float of that row.
        const auto bits = static_cast<std::uint32_t>(std::stoul(match[2], nullptr, 16));
        const float position = std::bit_cast<float>(bits);
        EXPECT_EQ(std::stoi(match[3]), itemForPosition(position, fourItems)) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 25) << run.out;
}

// With one item 1/(N-1) has no finite value, so there is no position to move to; the module is
// expected to leave pin 0 alone and the command still to succeed.
TEST(PlayTest, OneItemListWritesNothing) {
    const ProgramRun run = runHost({builtLibrary(), "play", "--list", "solo", "--select", "0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(hasLine(run, "^module wrote nothing$")) << run.out;
}

// The GUI requests a pin change sends.
constexpr int textRequest = codeNumber(GuiRequest::getWideText);
constexpr int valueRead = codeNumber(GuiRequest::getValue);
constexpr int valueWrite = codeNumber(GuiRequest::setValue);

// The request codes in a trace, in order, with their pin indices.
std::vector<std::pair<int, int>> tracedRequests(const ProgramRun& run) {
    const std::regex request(R"(-> host  request (\d+) \S+  index (-?\d+))");
    std::vector<std::pair<int, int>> requests;
    for (const std::string& line : run.outLines()) {
        std::smatch match;
        if (std::regex_search(line, match, request)) {
            requests.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
        }
    }
    return requests;
}

TEST(PlayTest, TraceShowsEveryRequestInOrder) {
    const ProgramRun run = runHost({builtLibrary(), "play", "--select", "2", "--trace"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(hasLine(run, R"(^host -> GUI 0x[0-9A-F]{8}  opcode 7 guiPinChanged  index 1 value 0)")) << run.out;
    EXPECT_TRUE(hasLine(run, R"(^host <- GUI 0x[0-9A-F]{8}  opcode 7 guiPinChanged => 0$)")) << run.out;
    // The text is fetched in two steps: a first request 17 without a buffer learns the size, the
    // second passes 19, which is the 18 characters and the closing zero.
    EXPECT_TRUE(hasLine(run, R"(request 17 getWideText  index 1 value 19 .* wrote "one,two,three,four" and a zero$)"))
        << run.out;
    EXPECT_TRUE(hasLine(run, R"(request 15 setValue  index 0 value 0 pointer null float 0.666666687 \(0x3F2AAAAB\))"))
        << run.out;
    // Text size, text, selection on pin 1, position on pin 0, then the write: the module reads
    // both values before it writes the position.
    const std::vector<std::pair<int, int>> expected = {
        {textRequest, 1}, {textRequest, 1}, {valueRead, 1}, {valueRead, 0}, {valueWrite, 0}};
    EXPECT_EQ(tracedRequests(run), expected) << run.out;
}

TEST(PlayTest, ReportedBackWriteIsReadButNotAnswered) {
    const ProgramRun run = runHost({builtLibrary(), "play", "--select", "1", "--trace", "--report-back"});
    EXPECT_EQ(run.status, 0);
    // The nested change for pin 0 reads the three values and writes nothing.
    EXPECT_TRUE(hasLine(run, R"(^  host -> GUI 0x[0-9A-F]{8}  opcode 7 guiPinChanged  index 0 )")) << run.out;
    // The first five requests are those of a plain selection; the last four come from the nested
    // change. Another setValue at the end would mean that the module answers its own write, and
    // with reporting back that could go on without end.
    const std::vector<std::pair<int, int>> expected = {{textRequest, 1}, {textRequest, 1}, {valueRead, 1},
                                                       {valueRead, 0},   {valueWrite, 0},  {textRequest, 1},
                                                       {textRequest, 1}, {valueRead, 1},   {valueRead, 0}};
    EXPECT_EQ(tracedRequests(run), expected) << run.out;
}

TEST(PlayTest, HostileTextCountsShowInTheTrace) {
    // Each mode changes what the host answers to the request for the text. For the 18 characters
    // of the default list, 19 counts the closing zero and 18 does not; after -1 or 2147483647 the
    // module is expected not to ask a second time.
    const struct {
        const char* mode;
        const char* firstAnswer;
        const char* secondRequest; // what the trace shows of the second request 17, or "" when none is sent
    } cases[] = {
        {"honest", "=> 19", "wrote \"one,two,three,four\" and a zero"},
        {"unterminated", "=> 18", "wrote 18 characters without a zero"},
        {"-1", "=> -1", ""},
        {"huge", "=> 2147483647", ""},
    };
    for (const auto& textCase : cases) {
        const ProgramRun run =
            runHost({builtLibrary(), "play", "--select", "1", "--trace", "--text-count", textCase.mode});
        EXPECT_EQ(run.status, 0) << textCase.mode << "\n" << run.err;
        EXPECT_TRUE(
            hasLine(run, std::string(R"(request 17 getWideText  index 1 value 0 .*)") + textCase.firstAnswer + "$"))
            << textCase.mode << "\n"
            << run.out;
        int secondRequests = 0;
        for (const std::string& line : run.outLines()) {
            // The first request passes value 0 and a null pointer; a request 17 without these is
            // the second one, which brings a buffer.
            if (line.find("request 17 getWideText") != std::string::npos &&
                line.find("value 0 pointer null") == std::string::npos) {
                ++secondRequests;
                EXPECT_NE(line.find(textCase.secondRequest), std::string::npos) << line;
            }
        }
        // With an empty secondRequest the search above succeeds on any line, so this count is what
        // shows that no second request was sent.
        EXPECT_EQ(secondRequests, *textCase.secondRequest == '\0' ? 0 : 1) << textCase.mode << "\n" << run.out;
    }
}

TEST(PlayTest, RefusesWhatItCannotRead) {
    // Each refusal names what it could not read, and nothing is played.
    const struct {
        std::vector<std::string> options;
        const char* problem;
    } cases[] = {
        {{"--position", "half"}, "--position needs a number"},
        {{"--position", ""}, "--position needs a number"},
        {{"--select", "1.5"}, "--select needs a 32-bit integer"},
        {{"--select", "2147483648"}, "--select needs a 32-bit integer"},
        {{"--select", "99999999999"}, "--select needs a 32-bit integer"},
        {{"--sweep", "0:1:0"}, "--sweep needs FROM:TO:STEP"},
        {{"--select", "1", "--position", "0"}, "give one of --pin, --position, --select and --sweep"},
        {{"--text-count", "-2"}, "--text-count needs honest"},
    };
    // The cases cover text that is no number, a fraction where an integer is due, integers past 32
    // bits, a sweep that would never advance, two ways of playing at once, and a text count that
    // is not accepted.
    for (const auto& refusal : cases) {
        std::vector<std::string> arguments = {builtLibrary(), "play"};
        arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
        const ProgramRun run = runHost(arguments);
        EXPECT_EQ(run.status, 2) << refusal.problem;
        EXPECT_NE(run.err.find(std::string("zintrel-host: play: ") + refusal.problem), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << refusal.problem;
    }
}

} // namespace
} // namespace zintrel::test

namespace zintrel::test {
namespace {

// --pin N --value V plays modules of any shape: the value is read by the
// pin's datatype, and what the module wrote back is printed.
TEST(PlayTest, PinAndValuePlayModulesOfAnyShape) {
    // For the built library both directions show the four-item rule: item 2 gives 2/3, printed as
    // 0.666666687, and position 0.5 lies between 1/3 and 2/3 and so selects item 2. For some
    // fixtures the pattern fixes the pins and their order but admits any number.
    const struct {
        const char* fixture; // empty: the built library
        std::vector<std::string> options;
        const char* changed;
        const char* wrote; // a pattern for what follows "module wrote "
    } cases[] = {
        {"",
         {"--pin", "1", "--value", "2"},
         "pin 1 = 2, reported with opcode 7",
         R"(pin 0 = 0\.666666687 \(0x3F2AAAAB\))"},
        {"", {"--pin", "0", "--value", "0.5"}, "pin 0 = 0.5 (0x3F000000), reported with opcode 7", "pin 1 = 2"},
        {"three-gui-pins",
         {"--pin", "1", "--value", "0.25"},
         "pin 1 = 0.25 (0x3E800000), reported with opcode 7",
         R"(pin 2 = -?\d+; pin 3 = \S+ \(0x[0-9A-F]{8}\))"},
        {"three-gui-pins",
         {"--pin", "2", "--value", "-3"},
         "pin 2 = -3, reported with opcode 7",
         R"(pin 3 = \S+ \(0x[0-9A-F]{8}\); pin 1 = \S+ \(0x[0-9A-F]{8}\))"},
        // A text write is listed with the values, in the order written.
        {"writes-text",
         {"--pin", "0", "--value", "0.5"},
         "pin 0 = 0.5 (0x3F000000), reported with opcode 7",
         R"(pin 1 = \d+; pin 1 text "level changed")"},
        // The second module of two, whose only GUI pin is its pin 1.
        {"two-modules",
         {"--module", "1", "--pin", "1", "--value", "7"},
         "pin 1 = 7, reported with opcode 7",
         "nothing"},
    };
    for (const auto& play : cases) {
        std::vector<std::string> arguments = {*play.fixture == '\0' ? builtLibrary() : fixtureLibrary(play.fixture),
                                              "play"};
        arguments.insert(arguments.end(), play.options.begin(), play.options.end());
        const std::string typed = ::testing::PrintToString(arguments);
        const ProgramRun run = runHost(arguments);
        EXPECT_EQ(run.status, 0) << typed << ": " << run.err;
        // $& stands for the character matched, so each dot and parenthesis gets a backslash: 0.5
        // (0x3F000000) becomes 0\.5 \(0x3F000000\). wrote is not treated so, since it is a pattern
        // already.
        EXPECT_TRUE(hasLine(run, "^" + std::regex_replace(play.changed, std::regex(R"([().])"), R"(\$&)") + "$"))
            << typed << "\n"
            << run.out;
        EXPECT_TRUE(hasLine(run, std::string("^module wrote ") + play.wrote + "$")) << typed << "\n" << run.out;
    }
}

// The position, selection and sweep forms need a float pin 0 and a list pin
// 1; for any other shape, and for a pin or value the module cannot take, one
// line says why and nothing is played.
TEST(PlayTest, RefusesWhatTheModuleCannotTake) {
    const struct {
        const char* fixture;
        // With no options at all, play falls back to the forms that need a float GUI pin 0, so the
        // first case is refused for the same reason as the one with --select.
        std::vector<std::string> options;
        const char* problem;
    } cases[] = {
        {"no-gui-pins", {}, "module 0 has no GUI pin 0: --position, --select and --sweep need a float GUI pin 0"},
        {"no-gui-pins", {"--select", "1"}, "module 0 has no GUI pin 0"},
        {"three-gui-pins", {"--position", "0.5"}, "module 0 has no GUI pin 0"},
        {"two-modules", {"--module", "1", "--select", "0"}, "module 1 has no GUI pin 0"},
        {"three-gui-pins", {"--pin", "0", "--value", "1"}, "module 0 declares no GUI pin 0"},
        {"three-gui-pins", {"--pin", "9", "--value", "1"}, "module 0 declares no GUI pin 9"},
        {"three-gui-pins", {"--pin", "2", "--value", "0.5"}, "--value needs a 32-bit integer for pin 2 (datatype"},
        {"three-gui-pins", {"--pin", "1", "--value", "half"}, "--value needs a number for pin 1 (datatype 6)"},
        {"three-gui-pins", {"--pin", "1"}, "--pin and --value go together"},
        {"three-gui-pins", {"--pin", "1", "--value", "1", "--select", "1"}, "give one of --pin, --position"},
        {"three-gui-pins", {"--module", "-1", "--pin", "1", "--value", "1"}, "--module needs a module index"},
    };
    for (const auto& refusal : cases) {
        std::vector<std::string> arguments = {fixtureLibrary(refusal.fixture), "play"};
        arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
        const ProgramRun run = runHost(arguments);
        EXPECT_EQ(run.status, 2) << refusal.problem << ": " << run.err;
        EXPECT_NE(run.err.find(std::string("zintrel-host: play: ") + refusal.problem), std::string::npos)
            << refusal.problem << ": " << run.err;
        EXPECT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_EQ(run.out, "") << refusal.problem;
    }
}

// A contract fault the library made while info or play ran fails the
// command with one line of its own after the report, which stays as
// printed: protected and in process alike.
TEST(InfoPlayTest, AContractFaultFailsTheCommandAfterItsReport) {
    const struct {
        const char* fixture;
        std::vector<std::string> options;
        const char* reported; // a line of the report that stays
        const char* words;    // what the last line on standard error holds
    } cases[] = {
        {"stdcall-gui-dispatcher",
         {"info"},
         R"(^instances: processing-side and GUI-side created and ended$)",
         "the library broke the contract during info: the GUI dispatcher popped 24 bytes: it must be cdecl (in "
         "opcode 1 of the first GUI-side instance): expected the caller removes the arguments (cdecl), got the "
         "callee removed 24 bytes"},
        {"stdcall-gui-dispatcher",
         {"play", "--select", "1"},
         R"(^module wrote pin 0 = 0\.333333343 )",
         "the library broke the contract during play: the GUI dispatcher popped 24 bytes: it must be cdecl (in "
         "opcode 7 for pin 1 of the first GUI-side instance, after 5 requests, the last 15 (setValue)) (the first "
         "of 2 contract faults): expected the caller removes the arguments (cdecl)"},
        {"dispatcher-changes-esi",
         {"info"},
         R"(^instances: processing-side and GUI-side created and ended$)",
         "the library broke the contract during info: the GUI dispatcher returned with esi changed (in opcode 1 of "
         "the first GUI-side instance): expected what the C convention has the callee keep, as it was at the call, "
         "got esi changed"},
        {"reads-undeclared-pin",
         {"play", "--position", "0.5"},
         R"(^module wrote pin 1 = 2$)",
         "the library broke the contract during play: request 14 (index 2, value 0) from the first GUI-side "
         "instance, during opcode 7 for pin 0 of the first GUI-side instance, after 3 requests, the last 14 "
         "(getValue): expected a request the host can answer, got a request for a pin the module did not declare "
         "on the GUI side"},
    };
    for (const auto& entry : cases) {
        // Each case runs in the protected way first and then with --in-process; both have to give
        // the same status, report line and fault text.
        for (const bool inProcess : {false, true}) {
            std::vector<std::string> arguments = {fixtureLibrary(entry.fixture)};
            arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
            if (inProcess) {
                arguments.push_back("--in-process");
            }
            const std::string typed = ::testing::PrintToString(arguments);
            const ProgramRun run = runHost(arguments);
            // Status 1 is a fault found while the command ran; the refusals in the tests above end
            // with 2 and print no report.
            EXPECT_EQ(run.status, 1) << typed << ": " << run.err;
            EXPECT_TRUE(hasLine(run, entry.reported)) << typed << "\n" << run.out;
            // Stops the test before front() is called on an empty list, and holds the command to a
            // single line of error text.
            ASSERT_EQ(run.errLines().size(), 1u) << typed << ": " << run.err;
            const std::string line = run.errLines().front();
            EXPECT_EQ(line.rfind("zintrel-host: ", 0), 0u) << line;
            // The message has to name the library file directly before the fault's words; what
            // stands between the program's name and the file name, such as a folder, is left open.
            const std::string named = std::string("fixture-") + entry.fixture + ZINTREL_LIBRARY_SUFFIX + ": ";
            EXPECT_NE(line.find(named + entry.words), std::string::npos) << typed << ": " << line;
        }
    }
}

// The built library keeps the contract: info and play end well with nothing
// on standard error, and the protected run reports what the command printed
// in process.
TEST(InfoPlayTest, TheBuiltLibraryEndsWellProtectedOrNot) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"info"}, std::vector<std::string>{"info", "--json"},
          std::vector<std::string>{"play", "--sweep", "0:1:0.125", "--report-back"},
          std::vector<std::string>{"play", "--select", "2", "--text-count", "-1"}}) {
        std::vector<std::string> arguments = {builtLibrary()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const std::string typed = ::testing::PrintToString(arguments);
        const ProgramRun protectedRun = runHost(arguments);
        // The flag is added after the protected run, so the two commands differ in nothing else.
        // typed was formed before and names the shared part.
        arguments.push_back("--in-process");
        const ProgramRun here = runHost(arguments);
        EXPECT_EQ(protectedRun.status, 0) << typed << ": " << protectedRun.err;
        EXPECT_EQ(protectedRun.err, "") << typed;
        EXPECT_EQ(here.status, 0) << typed << ": " << here.err;
        EXPECT_EQ(here.err, "") << typed;
        // Without this, two empty outputs would count as equal.
        EXPECT_FALSE(protectedRun.out.empty()) << typed;
        EXPECT_EQ(protectedRun.out, here.out) << typed;
    }
}

TEST(InfoTest, ModuleChoosesTheModuleDescribed) {
    const ProgramRun second = runHost({fixtureLibrary("two-modules"), "info", "--module", "1"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(hasLine(second, R"(^module 1$)")) << second.out;
    EXPECT_TRUE(hasLine(second, R"(^  name +Second of two$)")) << second.out;
    EXPECT_TRUE(hasLine(second, R"(^    1 +Choice +0 +\d+ +gui$)")) << second.out;
    EXPECT_FALSE(hasLine(second, "Level")) << "module 0's pins are not module 1's\n" << second.out;

    const ProgramRun json = runHost({fixtureLibrary("two-modules"), "info", "--module", "1", "--json"});
    const auto document = documentOf(json);
    EXPECT_EQ(document["module"].value("index", -1), 1) << document;
    EXPECT_EQ(document["module"].value("name", ""), "Second of two") << document;

    // Index 2 is the first one past the end: it is a well-formed number, so it gets as far as
    // getModuleProperties, which refuses it, and the status is 1. The negative index below is
    // refused as an argument, with status 2.
    const ProgramRun past = runHost({fixtureLibrary("two-modules"), "info", "--module", "2"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("getModuleProperties refused module 2"), std::string::npos) << past.err;
    const ProgramRun negative = runHost({fixtureLibrary("two-modules"), "info", "--module", "-1"});
    EXPECT_EQ(negative.status, 2);
    EXPECT_NE(negative.err.find("info: --module needs a module index"), std::string::npos) << negative.err;
}

// A file of the tests' own, removed when the test is done.
class ScratchFile {
public:
    // The file is opened in binary so that the bytes, line ends among them, reach the disk as
    // given. The stream is a temporary and closes at the end of the statement, so the content is
    // written out before a run reads the file.
    ScratchFile(const std::string& name, const std::string& content) : file(temporaryFileOfThisProcess(name)) {
        std::ofstream(file, std::ios::binary) << content;
    }
    // The form with an error code does not throw on a failed removal, which would end the program
    // from a destructor; a file that is already gone is no failure either. The object has to
    // outlive the runs that read its file.
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    std::string path() const { return file.string(); }

private:
    std::filesystem::path file;
};

TEST(PlayTest, ListFileGivesTheListText) {
    // An editor's byte order mark and line end are not the text's.
    const ScratchFile file("list-file.txt", "\xEF\xBB\xBFred,green,blue\r\n");
    // Of the file's 19 bytes, the three of the mark and the two of the line end have to go,
    // leaving the 14 characters that the list line and the trace show.
    const ProgramRun run = runHost({builtLibrary(), "play", "--list-file", file.path(), "--select", "1", "--trace"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(hasLine(run, R"(^list "red,green,blue"$)")) << run.out;
    EXPECT_TRUE(hasLine(run, R"(request 17 getWideText .* wrote "red,green,blue" and a zero$)")) << run.out;
    // Item 1 of three is the middle: the module reads the file's three items.
    EXPECT_TRUE(hasLine(run, R"(^module wrote pin 0 = 0\.5 \(0x3F000000\)$)")) << run.out;

    const ProgramRun both = runHost({builtLibrary(), "play", "--list-file", file.path(), "--list", "a,b"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("give one of --list and --list-file"), std::string::npos) << both.err;
    const ProgramRun missing = runHost({builtLibrary(), "play", "--list-file", file.path() + ".missing"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--list-file: cannot read"), std::string::npos) << missing.err;
}

// A list file that is not UTF-8 would reach the module as other characters
// (an overlong C0 AC as a comma, F8 swallowing what follows it): it is
// refused with the offset of the first byte that begins no character, in
// the file as it lies, and so is a folder; the module is never played.
TEST(PlayTest, ListFileRefusesWhatIsNoUtf8Text) {
    const struct {
        const char* what;
        // A hexadecimal escape takes in all hex digits after it, so the content has to go on with
        // another character, such as the commas here; a letter from a to f right behind an escape
        // would become part of it.
        std::string content;
        // Offsets count from 0 and include the mark: its three bytes and the four of "red," put
        // the F8 at byte 7. For a sequence that is cut or malformed the offset is that of its
        // first byte, as 3 for E2 82 after "ab,".
        std::string refusal;
    } cases[] = {
        {"an overlong comma", "a,\xC0\xAC,b", "is not UTF-8: byte 2 (0xC0) begins no character"},
        {"a byte never in UTF-8, after a mark", "\xEF\xBB\xBFred,\xF8,b,c",
         "is not UTF-8: byte 7 (0xF8) begins no character"},
        {"an encoded surrogate", "x\xED\xA0\x80", "is not UTF-8: byte 1 (0xED) begins no character"},
        {"a stray continuation byte", "ab,\x80", "is not UTF-8: byte 3 (0x80) begins no character"},
        {"a character cut by the end", "ab,\xE2\x82", "is not UTF-8: byte 3 (0xE2) begins no character"},
    };
    for (const auto& entry : cases) {
        const ScratchFile file("list-not-utf8.txt", entry.content);
        const ProgramRun run = runHost({builtLibrary(), "play", "--list-file", file.path(), "--select", "0"});
        EXPECT_EQ(run.status, 2) << entry.what << ": " << run.err;
        EXPECT_NE(run.err.find("--list-file: " + file.path() + " " + entry.refusal), std::string::npos)
            << entry.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << entry.what;
    }
    const std::filesystem::path folder = temporaryFileOfThisProcess("list-folder");
    std::filesystem::create_directories(folder);
    const ProgramRun run = runHost({builtLibrary(), "play", "--list-file", folder.string(), "--select", "0"});
    std::filesystem::remove(folder);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(" is a folder, not a file of the list text"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// A list text longer than a Windows command line holds reaches the module
// whole through the process that runs the library (its orders are a file,
// not the re-run's command line): from a file of 40 000 characters, and as
// --list with as much as the command line can carry.
TEST(PlayTest, LongListTextsReachTheModuleWhole) {
    // Makes i0,i1,i2 and so on until there are enough items or the text has reached longest, which
    // it may pass by part of the last item. Each name carries its own index, from which the item
    // to select is read below.
    const auto listOf = [](int items, std::size_t longest) {
        std::string text;
        for (int item = 0; item < items && text.size() < longest; ++item) {
            text += (item == 0 ? "i" : ",i") + std::to_string(item);
        }
        return text;
    };
    // Here the length ends the loop: the items up to i999 take 4889 characters and each later one
    // six, so the text stops at 40001 characters with i6851.
    const std::string fromFile = listOf(7000, 40000);
    // The whole command line stays within 32 767 characters on Windows.
    const std::string fromCommandLine = listOf(5000, 30000);
    ASSERT_GE(fromFile.size(), 40000u);
    const ScratchFile file("long-list.txt", fromFile);
    for (const auto& [text, arguments] :
         {std::pair{fromFile, std::vector<std::string>{"--list-file", file.path()}},
          std::pair{fromCommandLine, std::vector<std::string>{"--list", fromCommandLine}}}) {
        // The +2 steps over the comma and the i, leaving the digits: i6851 gives 6851, which is
        // also the item's index, as the items count from 0.
        const std::string lastItem = text.substr(text.rfind(",i") + 2);
        std::vector<std::string> command = {builtLibrary(), "play", "--select", lastItem, "--trace"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProgramRun run = runHost(command);
        EXPECT_EQ(run.status, 0) << text.size() << " characters: " << run.err;
        EXPECT_NE(run.out.find("wrote \"" + text + "\" and a zero"), std::string::npos)
            << text.size() << " characters: the module is given the whole text";
        // The last item sits at the end of the range: every item was counted.
        EXPECT_TRUE(hasLine(run, R"(^module wrote pin 0 = 1 \(0x3F800000\)$)")) << run.out.substr(run.out.size() - 500);
    }
}

// A module's id, name and about text made to bend the output (a line break
// and a forged line, escape sequences, a bell, bytes that are not UTF-8): the
// text shows each escaped on its own line, the JSON document holds each whole.
TEST(InfoTest, ModuleTextsAreShownEscaped) {
    const ProgramRun run = runHost({"info", fixtureLibrary("hostile-texts")});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : run.outLines()) {
        for (const char c : line) {
            // char may be signed, and a byte from 0x80 up would then be negative and fail the
            // comparison with 0x20; such bytes are allowed here.
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "no raw control byte: " << line.substr(0, 200);
        }
        EXPECT_FALSE(line.starts_with("PASS")) << "no forged line: " << line.substr(0, 200);
    }
    // Found without a regular expression: the lines are 60 000 characters long.
    const auto lineStarting = [&run](const std::string& start) {
        for (const std::string& line : run.outLines()) {
            if (line.starts_with(start)) {
                return line;
            }
        }
        return std::string();
    };
    const std::string id = lineStarting("  id       ");
    // In a raw literal \n is a backslash and an n: the report has to show these two characters, so
    // the forged PASS stays inside the id line.
    EXPECT_TRUE(id.starts_with(R"(  id       Fixture\nPASS    gui.pin-changes)")) << id.substr(0, 200);
    EXPECT_NE(id.find(R"(forged\n\x1b[2J\x1b[H\x1b]0;title\x07\x07\xc0\xac\xf8,b,\xff\xfe\xed\xa0\x80\u202e)"),
              std::string::npos)
        << id.substr(0, 300);
    EXPECT_EQ(lineStarting("    | "), R"(    | About\r\x1b[1A\x1b[2KPASS    forged)") << run.out.substr(0, 2000);

    const ProgramRun json = runHost({"info", fixtureLibrary("hostile-texts"), "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // From the JSON document the id comes back unescaped, so the \n in the ordinary literal below
    // is a real line break, unlike in the text report.
    const std::string whole = documentOf(json)["module"].value("id", "");
    EXPECT_TRUE(whole.starts_with("Fixture\nPASS    gui.pin-changes")) << whole.substr(0, 100);
    EXPECT_GE(whole.size(), 60000u) << "the whole id, read with the bound every reader uses";
}

} // namespace
} // namespace zintrel::test
