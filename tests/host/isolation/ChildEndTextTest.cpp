// How a check's line tells a crash or a hang from the child's crash record
// and what the child printed, and how much of that printing is kept.

#include "host/isolation/ChildProcess.h"
#include "host/isolation/ChildEndText.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace zintrel::test {
namespace {

using host::CallInFlight;
using host::ChildEnd;
using host::ChildProcess;
using host::CrashRecord;
using host::CrashThread;
using host::FaultAccess;
using host::HostCallKind;
using host::ImageSpan;
using host::JournalWords;
using host::Side;

TEST(ChildEndTextTest, LastPrintedLinesAreTheLastNonEmptyOnesBoundedAndPrintable) {
    const struct {
        const char* name;
        std::string output;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing printed", "", {}},
        {"only blank lines", "\n  \n\t\n", {}},
        {"fewer than asked", "one\ntwo\n", {"one", "two"}},
        {"the last three, in order", "one\ntwo\nthree\nfour\n", {"two", "three", "four"}},
        {"blank lines between are passed over", "one\n\ntwo\n   \nthree\n\n\n", {"one", "two", "three"}},
        {"an open last line counts", "one\ntwo\nthree\nstill open", {"two", "three", "still open"}},
        {"carriage returns go", "one\r\ntwo\r\n", {"one", "two"}},
        {"tabs become spaces, trailing ones go", "key\tvalue\t\t\n", {"key value"}},
        {"other bytes become question marks", "bell\a and \xC3\xA9\n", {"bell? and ??"}},
        {"a long line is cut",
         std::string(10, 'x') + " " + std::string(19, 'x') + "\n",
         {std::string(10, 'x') + " " + std::string(6, 'x') + "..."}},
        {"a line of the width stays whole", "yyyyy yyyyyyyy", {"yyyyy yyyyyyyy"}},
        {"a word longer than the longest keeps its end", "/a/path/to/f.h: bad", {"...h/to/f.h: bad"}},
        {"a word of the longest stays whole", "/a/path/to/f bad", {"/a/path/to/f bad"}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(host::lastPrintedLines(entry.output, 3, 20, 12), entry.lines) << entry.name;
    }
}

// The output comes in pieces of any size; the tail always ends with the
// last bytes printed and holds at least the last keptTail of them, and the
// excerpt of the first bytes and the count are kept as before.
TEST(ChildEndTextTest, TheTailKeepsTheLastBytesPrinted) {
    const std::size_t kept = ChildProcess::keptTail;
    const struct {
        const char* name;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {"a few small pieces", {10, 20, 30}},
        {"many small pieces past the bound", std::vector<std::size_t>(3000, 7)},
        {"one piece larger than the tail", {3 * kept + 5}},
        {"small pieces, then a large one, then small", {100, 2 * kept, 3, 3}},
        {"pieces that meet the bound exactly", {kept, kept, kept}},
    };
    for (const auto& entry : cases) {
        ChildEnd end;
        std::string printed;
        char next = 'a';
        for (const std::size_t size : entry.pieces) {
            std::string piece;
            for (std::size_t at = 0; at < size; ++at) {
                piece += next;
                next = next == 'z' ? 'a' : static_cast<char>(next + 1);
            }
            end.keep(piece.data(), piece.size());
            printed += piece;
        }
        EXPECT_EQ(end.outputBytes, printed.size()) << entry.name;
        EXPECT_EQ(end.output, printed.substr(0, ChildProcess::keptOutput)) << entry.name;
        EXPECT_LE(end.tail.size(), 2 * kept) << entry.name;
        EXPECT_GE(end.tail.size(), std::min(printed.size(), kept)) << entry.name;
        EXPECT_TRUE(printed.ends_with(end.tail)) << entry.name;
    }
}

CallInFlight guiPinChange() {
    return CallInFlight{.call = HostCallKind::dispatcher,
                        .side = Side::gui,
                        .opcode = 7,
                        .index = 1,
                        .instance = 2,
                        .lastRequest = 17,
                        .requestsAnswered = 1};
}

// A crash a handler saw in the library at offset 0x1a89, reading address 0.
CrashRecord faultInLibrary() {
    CrashRecord record;
    record.journal.call = guiPinChange();
    record.journal.image = ImageSpan{0x70000000, 0x20000};
    record.caught = 1;
    record.code = 11;
    record.instructionKnown = 1;
    record.instruction = 0x70001a89;
    record.access = FaultAccess::read;
    record.data = 0;
    return record;
}

TEST(ChildEndTextTest, ACrashLineNamesTheFaultTheCallAndTheLastLines) {
    const std::string how = "signal 11 (Segmentation fault)";
    const std::string during =
        ", during opcode 7 for pin 1 of the second GUI-side instance, after request 17 (getWideText)";
    const struct {
        const char* name;
        CrashRecord record;
        std::string printed;
        std::string line;
    } cases[] = {
        {"in the library, reading", faultInLibrary(), "", how + " at lib.so+0x1a89 reading 0x00000000" + during},
        {"writing, with the last lines printed",
         [] {
             CrashRecord record = faultInLibrary();
             record.access = FaultAccess::write;
             record.data = 0x10;
             return record;
         }(),
         "first\nsecond\nthird\nfree(): invalid pointer\n",
         how + " at lib.so+0x1a89 writing 0x00000010" + during +
             "; the library printed last: \"second\", \"third\", \"free(): invalid pointer\""},
        {"outside the library's image",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x08049000;
             return record;
         }(),
         "", how + " at 0x08049000 (outside the library) reading 0x00000000" + during},
        {"a jump to nowhere is told once",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0;
             record.access = FaultAccess::execute;
             record.data = 0;
             return record;
         }(),
         "", how + " at 0x00000000 (outside the library)" + during},
        // A fault outside the library: the file the handler found there,
        // and the library's call that led there. No file at these paths
        // names a function, so the offsets stand alone.
        {"outside, in a file, called from the library",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0xF7A305A0;
             record.data = 0x10;
             record.faultImageBase = 0xF7A00000;
             std::strcpy(record.faultImageFile, "/nowhere/libc.so.6");
             record.calledFrom = 0x70001997;
             return record;
         }(),
         "",
         how +
             " at 0xF7A305A0 in libc.so.6+0x305a0 (outside the library) reading 0x00000010, called from "
             "lib.so+0x1997" +
             during},
        {"outside, a Windows path, no call found",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x7BC305A0;
             record.faultImageBase = 0x7BC00000;
             std::strcpy(record.faultImageFile, "C:\\nowhere\\msvcrt.dll");
             return record;
         }(),
         "", how + " at 0x7BC305A0 in msvcrt.dll+0x305a0 (outside the library) reading 0x00000000" + during},
        {"a return address outside the library is not told",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x08049000;
             record.calledFrom = 0x08048000;
             return record;
         }(),
         "", how + " at 0x08049000 (outside the library) reading 0x00000000" + during},
        {"a file that starts above the fault is not believed",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x08049000;
             record.faultImageBase = 0x09000000;
             std::strcpy(record.faultImageFile, "/nowhere/libc.so.6");
             return record;
         }(),
         "", how + " at 0x08049000 (outside the library) reading 0x00000000" + during},
        {"a file name's control bytes are not printed",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x08049000;
             record.faultImageBase = 0x08048000;
             std::strcpy(record.faultImageFile, "/x/\x1b[2Jcleared.so");
             return record;
         }(),
         "", how + " at 0x08049000 in ?[2Jcleared.so+0x1000 (outside the library) reading 0x00000000" + during},
        {"a file name the library left unterminated is cut to the record",
         [] {
             CrashRecord record = faultInLibrary();
             record.instruction = 0x08049000;
             record.faultImageBase = 0x08048000;
             std::memset(record.faultImageFile, 'a', sizeof record.faultImageFile);
             return record;
         }(),
         "",
         how + " at 0x08049000 in " + std::string(sizeof(CrashRecord{}.faultImageFile), 'a') +
             "+0x1000 (outside the library) reading 0x00000000" + during},
        {"no image known: the plain address",
         [] {
             CrashRecord record = faultInLibrary();
             record.journal.image = {};
             return record;
         }(),
         "", how + " at 0x70001A89 reading 0x00000000" + during},
        {"a signal sent, not a fault: no address",
         [] {
             CrashRecord record = faultInLibrary();
             record.instructionKnown = 0;
             record.access = FaultAccess::none;
             return record;
         }(),
         "", how + during},
        {"no handler ran: the call is still known",
         [] {
             CrashRecord record;
             record.journal.call = guiPinChange();
             return record;
         }(),
         "", how + during},
        {"while loading",
         [] {
             CrashRecord record;
             record.journal.loading = 1;
             return record;
         }(),
         "", how + ", while the library was being loaded (its initialisers run then)"},
        {"between calls", CrashRecord{}, "", how + ", outside every call into the library"},
        {"on a second thread with a journal",
         [] {
             CrashRecord record = faultInLibrary();
             record.journal.call = CallInFlight{};
             record.thread = CrashThread::other;
             record.otherCall = CallInFlight{.call = HostCallKind::makeModule, .moduleIndex = 0, .instanceType = 2};
             return record;
         }(),
         "",
         how + " at lib.so+0x1a89 reading 0x00000000, on a second thread during makeModule(0, 2) (the check's "
               "own thread: outside every call into the library)"},
        {"on a thread no journal records",
         [] {
             CrashRecord record = faultInLibrary();
             record.thread = CrashThread::unrecorded;
             return record;
         }(),
         "",
         how + " at lib.so+0x1a89 reading 0x00000000, on a thread the check or the library started (the "
               "check's own thread: during opcode 7 for pin 1 of the second GUI-side instance, after request "
               "17 (getWideText))"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(host::crashText(how, entry.record, "lib.so", entry.printed), entry.line) << entry.name;
    }
}

// Wine's debugger report of an unhandled exception, as it lands in a child's
// output when a library's own filter took the validator's place (its start
// and its end; the lists between are long).
const std::string wineReportStart =
    "Unhandled exception: page fault on write access to 0x00000000 in 32-bit code (0x6c401591).\n"
    "Register dump:\n"
    " CS:0023 SS:002b DS:002b ES:002b FS:006b GS:0063\n"
    " EIP:6c401591 ESP:0061fe58 EBP:0061fe58 EFLAGS:00010206(  R- --  I   - -P- )\n"
    "Stack dump:\n"
    "0x0061fe58:  0061fe88 00401609 00000000 00000000\n"
    "Backtrace:\n"
    "=>0 0x6c401591 in own-filter (+0x1591) (0x0061fe58)\n";
const std::string wineReportEnd = "Threads:\n"
                                  "process  tid      prio    name (all IDs are in hex)\n"
                                  "0000068c (D) Z:\\tmp\\loader.exe\n"
                                  "\t00000ae8    0 <== \n"
                                  "System information:\n"
                                  "    Wine build: wine-8.0\n"
                                  "    Platform: i386\n"
                                  "    Host system: Linux\n";

TEST(ChildEndTextTest, WinesDebuggerReportIsNotQuotedAsTheLibrarysOutput) {
    const std::string how = "exception 0xC0000005 (access violation)";
    const std::string reported =
        "; wine's debugger reported \"page fault on write access to 0x00000000 in 32-bit code (0x6c401591).\"";
    const struct {
        const char* name;
        std::string printed;
        std::string tail; // after ", outside every call into the library"
    } cases[] = {
        {"the library's lines, then the report",
         "loading\nown filter: exception c0000005\n" + wineReportStart + wineReportEnd,
         "; the library printed last: \"loading\", \"own filter: exception c0000005\"" + reported},
        {"the report alone", wineReportStart + wineReportEnd, reported},
        {"only the report's end was kept", wineReportEnd, "; wine's debugger reported the exception"},
        {"the library's own words that look like the report's first line", "Unhandled exception: mine\nbye\n",
         "; the library printed last: \"Unhandled exception: mine\", \"bye\""},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(host::crashText(how, CrashRecord{}, "lib.dll", entry.printed),
                  how + ", outside every call into the library" + entry.tail)
            << entry.name;
    }
}

TEST(ChildEndTextTest, AnEndWithoutACrashNamesTheCallAndTheLastLines) {
    JournalWords words;
    words.call = CallInFlight{.call = HostCallKind::dispatcher,
                              .side = Side::processing,
                              .opcode = 2,
                              .instance = 1,
                              .lastRequest = 14,
                              .requestsAnswered = 12345};
    EXPECT_EQ(host::endText("no result within 3 s", words, "looping\n"),
              "no result within 3 s, during opcode 2 of the first processing-side instance, after 12345 requests, "
              "the last 14 (pinCount); the library printed last: \"looping\"");
    EXPECT_EQ(host::endText("no result within 3 s", JournalWords{}, ""),
              "no result within 3 s, outside every call into the library");
}

} // namespace
} // namespace zintrel::test
