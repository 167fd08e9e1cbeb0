// The forms a library's text takes in the reports: escaped for the text
// report, made well-formed for XML.

#include "host/ReportText.h"
#include "support/XmlDocument.h"
#include "host/validator/CheckReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zintrel::host {
namespace {

// One input with the text expected for it; `what` labels a failure. The texts are std::string
// because an input may hold a zero byte, which needs the constructor that takes a length.
struct Escape {
    const char* what;
    std::string text;
    std::string escaped;
};

TEST(ReportTextTest, ControlBytesAndBrokenUtf8AreEscapedForTheTextReport) {
    const Escape cases[] = {
        {"plain text and a Windows path", "Echo C:\\mods\\a.dll", "Echo C:\\mods\\a.dll"},
        {"line breaks and a tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"escape sequences and a bell", "\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        {"a zero, DEL and unit separator", std::string("a\0b\x7f\x1f", 5), "a\\x00b\\x7f\\x1f"},
        {"valid UTF-8 stays",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE5\xA0\xB1 \xF0\x9F\x8E\xB5",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE5\xA0\xB1 \xF0\x9F\x8E\xB5"},
        {"an overlong comma", "\xC0\xAC", "\\xc0\\xac"},
        {"bytes never in UTF-8", "\xF8,b,\xFF\xFE", "\\xf8,b,\\xff\\xfe"},
        {"a stray continuation byte", "a\x80z", "a\\x80z"},
        {"an encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"a sequence cut by the end", "ab\xE2\x80", "ab\\xe2\\x80"},
        {"a sequence cut by ASCII", "\xE2\x80z", "\\xe2\\x80z"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a C1 control (CSI)",
         "\xC2\x9B"
         "2J",
         "\\u009b2J"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"a right-to-left override",
         "abc\xE2\x80\xAE"
         "def",
         "abc\\u202edef"},
    };
    for (const Escape& escape : cases) {
        EXPECT_EQ(escapedText(escape.text), escape.escaped) << escape.what;
    }
}

// Whatever a library wrote, the escaped text holds no control byte and only
// valid UTF-8: every byte alone and after a lead byte is tried.
TEST(ReportTextTest, NoByteSurvivesEscapingAsAControlOrBrokenUtf8) {
    for (int lead = 0; lead < 256; ++lead) {
        for (int next = 0; next < 256; ++next) {
            // The closing 'z' shows what happens when a sequence is cut: C3 A9 is a whole
            // character, while E2 80 still lacks a byte when the 'z' comes.
            const std::string text = {static_cast<char>(lead), static_cast<char>(next), 'z'};
            const std::string escaped = escapedText(text);
            for (const char c : escaped) {
                // Where char is signed, bytes from 0x80 up are negative and would fail the
                // comparison with 0x20.
                const auto byte = static_cast<unsigned char>(c);
                ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "bytes " << lead << ", " << next;
            }
            // Holds because the backslash is not escaped itself; otherwise "\x1b" would grow on
            // the second pass.
            ASSERT_EQ(escapedText(escaped), escaped) << "escaping twice changes nothing: " << lead << ", " << next;
            // Looks for an encoding problem alone: escapedText leaves '<' and '&' as they are, so
            // the document may well be malformed in other ways.
            ASSERT_EQ(test::xmlWellFormednessProblem("<a>" + escaped + "</a>").find("UTF-8"), std::string::npos)
                << "valid UTF-8 after bytes " << lead << ", " << next;
        }
    }
}

TEST(ReportTextTest, XmlTextIsWellFormedInContentAndAttributesWhateverTheBytes) {
    for (int lead = 0; lead < 256; ++lead) {
        // Steps of 7 give 37 second bytes, so 9472 documents are parsed instead of 65536.
        for (int next = 0; next < 256; next += 7) {
            // The markup characters follow the two bytes directly, so a lead byte that still waits
            // for more must not swallow the '<'.
            const std::string text = {static_cast<char>(lead), static_cast<char>(next), '<', '&', '"', '\''};
            const std::string xml = xmlText(text);
            // The same text has to hold in three places: between double quotes, between single
            // quotes and as content.
            const std::string document = "<a b=\"" + xml + "\" c='" + xml + "'>" + xml + "</a>";
            ASSERT_EQ(test::xmlWellFormednessProblem(document), "") << "bytes " << lead << ", " << next;
        }
    }
    // Unlike the text report, each invalid byte becomes U+FFFD (EF BF BD), so A0 F4 gives two of
    // them. Line feeds and tabs stay raw, but a carriage return is written as a reference, since
    // an XML parser turns a raw one into a line feed. Characters that XML forbids even as
    // references are spelled out with a backslash.
    const Escape cases[] = {
        {"markup", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
        {"line ends and tabs", "a\r\nb\tc", "a&#13;\nb\tc"},
        {"forbidden controls", "\x1b[1m\x07\x01", "\\x1b[1m\\x07\\x01"},
        {"invalid UTF-8", "x\xA0\xF4", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"the noncharacters XML forbids", "\xEF\xBF\xBE\xEF\xBF\xBF", "\\ufffe\\uffff"},
        {"valid UTF-8 stays", "\xE5\xA0\xB1\xE5\x91\x8A", "\xE5\xA0\xB1\xE5\x91\x8A"},
    };
    for (const Escape& escape : cases) {
        EXPECT_EQ(xmlText(escape.text), escape.escaped) << escape.what;
    }
}

TEST(ReportTextTest, LongTextsAreCutWithTheirLengthAndNeverInsideACharacter) {
    // The limit is inclusive: four characters fit into four and get no note.
    EXPECT_EQ(shortenedText("Echo", 4), "Echo");
    EXPECT_EQ(shortenedText("Echoes", 4), "Echo... (6 bytes)");
    // Two-byte characters: four of them, not four bytes.
    EXPECT_EQ(shortenedText("\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6", 4),
              "\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6... (10 bytes)");
    // Escaped first, counted as shown; the length is the text's own.
    EXPECT_EQ(shortenedText("\n\n\n", 4), "\\n\\n... (3 bytes)");
    // The limit covers the kept text and not the note, so this result is 32 + 17 = 49 characters
    // long.
    EXPECT_EQ(shortenedText(std::string(60000, 'x'), 32), std::string(32, 'x') + "... (60000 bytes)");
}

// The well-formedness check the JUnit tests rely on finds each fault the
// JUnit writer once made or could make.
TEST(ReportTextTest, TheWellFormednessCheckFindsMalformedDocuments) {
    // Each document breaks one rule, so a failure points at the rule that the check missed.
    const struct {
        const char* what;
        std::string document;
    } malformed[] = {
        {"invalid UTF-8", "<a>x\xA0\xF4</a>"},
        {"a raw escape character", "<a>\x1b[2J</a>"},
        {"a forbidden character by reference", "<a>&#27;</a>"},
        {"a noncharacter", "<a>\xEF\xBF\xBF</a>"},
        {"an unknown entity", "<a>&nbsp;</a>"},
        {"a bare ampersand", "<a>x & y</a>"},
        {"a < in an attribute", "<a b=\"<\"/>"},
        {"an unquoted attribute", "<a b=c/>"},
        {"an attribute twice", "<a b=\"1\" b=\"2\"/>"},
        {"tags that do not nest", "<a><b></a></b>"},
        {"an unclosed element", "<a><b/>"},
        {"two roots", "<a/><b/>"},
        {"text after the root", "<a/>x"},
        {"no root", "<?xml version=\"1.0\"?>\n"},
        {"]]> in text", "<a>]]></a>"},
    };
    for (const auto& entry : malformed) {
        EXPECT_NE(test::xmlWellFormednessProblem(entry.document), "") << entry.what;
    }
    // The counterpart: a check that refused everything would pass the loop above. This document
    // uses the legal forms close to those faults, such as both kinds of quotes, known references,
    // and "<&" inside CDATA.
    EXPECT_EQ(test::xmlWellFormednessProblem("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<a x='1' "
                                             "y=\"&amp;&#10;&#x41;\">t<b/><![CDATA[<&]]>\xE5\xA0\xB1</a>\n"),
              "");
}

// Each of the check report's writers on a run where everything the library
// gave is hostile: its path, its module's name, a failure's message,
// expectation and what came, and what it printed.
TEST(ReportTextTest, EveryReportWriterKeepsTheLibrarysTextsInTheirPlace) {
    // Starts a new line that looks like a passed check's row, then adds terminal control
    // sequences, broken UTF-8 and a carriage return.
    const std::string hostile = "x\nPASS    gui.pin-changes  forged\x1b[2J\a\xC0\xAC\xF8\xA0\xF4\x01\r";
    CheckReport report("/lib/" + hostile + ".so", 17);
    Check check = libraryCheck("gui.pin-changes", "proves it", [](CheckContext&) {}).forModule(0, hostile);
    check.perModule = true;
    CheckResult failed;
    failed.name = check.name;
    failed.outcome = CheckOutcome::fail;
    failed.message = "request 17: " + hostile;
    failed.expected = hostile;
    failed.got = hostile;
    failed.output = hostile;
    // Differs from the failed result in its outcome alone, so both kinds of row carry the same
    // texts.
    CheckResult skipped = failed;
    skipped.outcome = CheckOutcome::skip;
    // The failed result goes in first; the JSON test at the end reads it as entry 0.
    report.add(check, failed);
    report.add(check, skipped);

    for (const CheckResult& result : {failed, skipped}) {
        const std::string line = report.line(check, result);
        EXPECT_EQ(test::utf8Problem(line), "") << line;
        // Serves the failure message, which gives the byte's place within its wrapped line.
        std::size_t lineStart = 0;
        for (std::size_t at = 0; at < line.size(); ++at) {
            const auto byte = static_cast<unsigned char>(line[at]);
            if (line[at] == '\n') {
                // The indent keeps the forged "PASS" from standing at the start of a line. A line
                // break at the very end fails too, as nothing follows it to compare.
                EXPECT_EQ(line.compare(at + 1, 4, "    "), 0) << "a wrapped line is indented: " << line;
                lineStart = at + 1;
            } else {
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << at - lineStart << " of " << line;
            }
        }
        // The escapes must appear in one piece, so wrapping may not split this run.
        EXPECT_NE(line.find("\\x1b[2J\\x07\\xc0\\xac"), std::string::npos) << line;
    }
    EXPECT_EQ(test::xmlWellFormednessProblem(report.junitXml()), "") << report.junitXml();
    const std::string json = report.json();
    EXPECT_EQ(test::utf8Problem(json), "");
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, which has
    // to be ruled out before indexing.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json;
    // JSON keeps the text itself, so after parsing the line break is a real one again. The 17
    // characters compared end before the first control sequence.
    EXPECT_EQ(document["checks"][0]["got"].get<std::string>().substr(0, 17), "x\nPASS    gui.pin");
}

} // namespace
} // namespace zintrel::host
