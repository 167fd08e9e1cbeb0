#pragma once

#include "host/isolation/CrashRecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zintrel::host {

// The words a check's line uses for how its child ended without a result,
// composed by the validator from the child's crash record and what the
// child printed, once the child is gone.

// What a child ending through std::terminate is told as.
inline constexpr const char* terminateText =
    "std::terminate: an exception reached a function that may not throw, or none caught it";

// A number of seconds as the lines give it: "3 s", "0.5 s".
std::string secondsText(double seconds);

// The library's output as the reports show it: printable ASCII, tabs and
// line ends; anything else becomes '?', so that no byte it printed can break
// a JSON document or an XML file. Carriage returns go.
std::string printable(const std::string& raw);

// The last `count` lines of `output` with anything but spaces on them, in
// the order printed, each made printable with tabs as spaces, without its
// trailing spaces, and cut to `width` characters (a cut line ends in "..."),
// then with each word longer than `longestWord` characters cut to its last
// ones after a "...", so that a report can wrap it. A last line still open
// counts.
std::vector<std::string> lastPrintedLines(const std::string& output, std::size_t count, std::size_t width,
                                          std::size_t longestWord);

// Where the check's thread was: "during opcode 1 of the first GUI-side
// instance", "while the library was being loaded (...)", "outside every
// call into the library".
std::string whereTheCheckWas(const JournalWords& words);

// An address as the library's file and the offset into it
// ("zintrel.so+0x1a89"), or as a plain address, "outside the library" when
// the library's image is known and does not hold it.
std::string codeAddress(std::uintptr_t address, const ImageSpan& image, const std::string& libraryFile);

// The file name of the library at `path`, as codeAddress tells an address
// in it: "zintrel.so" for "/opt/zintrel/zintrel.so" (or a Windows path).
std::string libraryFileName(const std::string& path);

// `how` the child ended ("signal 11 (Segmentation fault)"), then where it
// faulted and what it touched, on which thread and in which call, and the
// library's last lines from `printed`: "signal 11 (Segmentation fault) at
// zintrel.so+0x1a89 reading 0x00000000, during opcode 1 of the second
// GUI-side instance, after request 17 (getText); the library printed last:
// "free(): invalid pointer"". An address in the library is told with the
// function the file at `libraryPath` names for it ("zintrel.so+0x1a89
// (makeModule+0x29)"); a fault outside it with the file that holds it and,
// found on the stack, the library's call that led there ("at 0xF7A305A0 in
// memcpy (libc.so.6+0x1a05a0, outside the library) reading 0x00000010,
// called from zintrel.so+0x1997 (copyFrom+0x17)"). A library file that
// cannot be read names no function; the line is the same without. Wine's
// debugger report in `printed` is left out of the library's lines and
// called what it is ("; wine's debugger reported "page fault on ..."").
std::string crashText(const std::string& how, const CrashRecord& record, const std::string& libraryPath,
                      const std::string& printed);

// `what` the validator saw (a time limit passed, an exit without a result),
// with the check's thread's call and the library's last lines: for a child
// that left no crash of its own in the record.
std::string endText(const std::string& what, const JournalWords& words, const std::string& printed);

} // namespace zintrel::host
