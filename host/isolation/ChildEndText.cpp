#include "host/isolation/ChildEndText.h"

#include "host/isolation/ContractFaultText.h"
#include "host/isolation/LibrarySymbols.h"
#include "host/kit/HexText.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zintrel::host {

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

namespace {

// How many of the library's last lines a line quotes, and how long each may be.
constexpr std::size_t quotedLines = 3;
constexpr std::size_t quotedWidth = 160;
// A report line leaves its details 44 columns: a longer word (a path a
// sanitizer printed) is cut to its end to fit them, as the quote is an excerpt.
constexpr std::size_t quotedWord = 40;

// A faulting address as the kit names a word: "0x00000000" too, for what a
// crash touched at address 0.
std::string hexAddress(std::uintptr_t address) { return hex32(static_cast<std::uint32_t>(address)); }

std::string hexOffset(std::uintptr_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(offset));
    return text;
}

const char* accessWord(FaultAccess access) {
    switch (access) {
    case FaultAccess::read: return "reading";
    case FaultAccess::write: return "writing";
    case FaultAccess::execute: return "executing";
    case FaultAccess::none: break;
    }
    return nullptr;
}

// An address in the library as codeAddress tells it, with the function of
// the library's own file that holds it: "zintrel.so+0x1a89 (makeModule+0x29)".
std::string inLibrary(std::uintptr_t address, const ImageSpan& image, const std::string& libraryPath,
                      const std::optional<LibrarySymbols>& symbols) {
    std::string text = codeAddress(address, image, libraryFileName(libraryPath));
    if (symbols && image.contains(address)) {
        if (const std::optional<std::string> name = symbols->nameOf(address - image.base)) {
            text += " (" + *name + ")";
        }
    }
    return text;
}

// A faulting address outside the library, in the file the handler found
// mapped there: "0xF7A305A0 in __memcpy_ssse3 (libc.so.6+0x1a05a0, outside the
// library)"; as codeAddress tells it when no file is known.
std::string outsideLibrary(const CrashRecord& record, const std::string& libraryFile) {
    const std::string path(record.faultImageFile, strnlen(record.faultImageFile, sizeof record.faultImageFile));
    if (path.empty() || record.instruction < record.faultImageBase) {
        return codeAddress(record.instruction, record.journal.image, libraryFile);
    }
    const std::uintptr_t offset = record.instruction - record.faultImageBase;
    const std::string place = printable(libraryFileName(path)) + "+" + hexOffset(offset);
    const std::optional<std::string> name = LibrarySymbols::read(path).nameOf(offset);
    return hexAddress(record.instruction) + " in " +
           (name ? *name + " (" + place + ", outside the library)" : place + " (outside the library)");
}

// " at zintrel.so+0x1a89 (name+0x29) reading 0x00000000", with the
// library's call that led there when the fault lies outside it, or nothing
// when no handler saw the fault.
std::string faultPlace(const CrashRecord& record, const std::string& libraryPath) {
    if (record.caught == 0 || record.instructionKnown == 0) {
        return "";
    }
    const ImageSpan& image = record.journal.image;
    const bool inside = image.contains(record.instruction);
    const bool calledFromLibrary = !inside && image.contains(record.calledFrom);
    std::optional<LibrarySymbols> symbols;
    if (inside || calledFromLibrary) {
        symbols = LibrarySymbols::read(libraryPath);
    }
    std::string text = " at " + (inside ? inLibrary(record.instruction, image, libraryPath, symbols)
                                        : outsideLibrary(record, libraryFileName(libraryPath)));
    const char* access = accessWord(record.access);
    const bool sameAsInstruction = record.access == FaultAccess::execute && record.data == record.instruction;
    if (access != nullptr && !sameAsInstruction) {
        text += std::string(" ") + access + " " + hexAddress(record.data);
    }
    if (calledFromLibrary) {
        text += ", called from " + inLibrary(record.calledFrom, image, libraryPath, symbols);
    }
    return text;
}

// ", during opcode 7 ...", with the thread when the crash came on another.
std::string crashingThread(const CrashRecord& record) {
    const std::string check = whereTheCheckWas(record.journal);
    if (record.caught == 0 || record.thread == CrashThread::check) {
        return ", " + check;
    }
    if (record.thread == CrashThread::other) {
        return ", on a second thread during " + describeCall(record.otherCall) + " (the check's own thread: " + check +
               ")";
    }
    return ", on a thread the check or the library started (the check's own thread: " + check + ")";
}

// Where wine's debugger report of an unhandled exception starts in
// `printed`, and its first line. Wine starts its debugger when no filter
// ends the process (a library's own filter took the validator's place and
// handed the exception on), and the report lands in the child's output:
// "Unhandled exception: page fault on ...", "Register dump:", ..., "System
// information:", "    Wine build: ...". Only the last few KiB are kept,
// which a long report may fill from a line past its start: then the report
// is all there is (`start` 0) and its first line is not known.
struct DebuggerReport {
    std::size_t start = std::string::npos; // npos: no report
    std::string firstLine;
};

bool hasLine(const std::string& text, std::string_view line, std::size_t from = 0) {
    for (std::size_t at = text.find(line, from); at != std::string::npos; at = text.find(line, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            return true;
        }
    }
    return false;
}

DebuggerReport debuggerReport(const std::string& printed) {
    constexpr std::string_view opening = "Unhandled exception: ";
    DebuggerReport report;
    for (std::size_t at = printed.rfind(opening); at != std::string::npos;
         at = at == 0 ? std::string::npos : printed.rfind(opening, at - 1)) {
        if ((at == 0 || printed[at - 1] == '\n') &&
            (hasLine(printed, "Register dump:", at) || hasLine(printed, "Backtrace:", at))) {
            const std::size_t end = printed.find('\n', at);
            report.start = at;
            report.firstLine =
                printed.substr(at + opening.size(), end == std::string::npos ? end : end - at - opening.size());
            return report;
        }
    }
    if (hasLine(printed, "System information:") && hasLine(printed, "    Wine build: ")) {
        report.start = 0;
    }
    return report;
}

// "; the library printed last: "...", "..."", or nothing; and what wine's
// debugger reported, called so rather than the library's output.
std::string printedLast(const std::string& printed) {
    const DebuggerReport report = debuggerReport(printed);
    const std::vector<std::string> lines =
        lastPrintedLines(printed.substr(0, report.start), quotedLines, quotedWidth, quotedWord);
    std::string text;
    if (!lines.empty()) {
        text = "; the library printed last: ";
        for (std::size_t at = 0; at < lines.size(); ++at) {
            text += (at == 0 ? "\"" : ", \"") + lines[at] + "\"";
        }
    }
    if (report.start != std::string::npos) {
        const std::vector<std::string> first = lastPrintedLines(report.firstLine, 1, quotedWidth, quotedWord);
        text += first.empty() ? "; wine's debugger reported the exception"
                              : "; wine's debugger reported \"" + first.front() + "\"";
    }
    return text;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// `line` with every word longer than `longest` characters cut to its end,
// marked: "...fixtures/fixture.cpp:15". A path's end names the file and the
// line, and the quote stays an excerpt with no character put in.
std::string shortenedWords(const std::string& line, std::size_t longest) {
    constexpr std::string_view mark = "...";
    std::string text;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t wordEnd = std::min(line.find(' ', at), line.size());
        const std::size_t length = wordEnd - at;
        if (length > longest && longest > mark.size()) {
            text += mark;
            text.append(line, wordEnd - (longest - mark.size()), longest - mark.size());
        } else {
            text.append(line, at, length);
        }
        if (wordEnd < line.size()) {
            text += ' ';
        }
        at = wordEnd + 1;
    }
    return text;
}

} // namespace

std::string printable(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            continue;
        }
        text += c == '\n' || c == '\t' || (byte >= 0x20 && byte < 0x7F) ? c : '?';
    }
    return text;
}

std::vector<std::string> lastPrintedLines(const std::string& output, std::size_t count, std::size_t width,
                                          std::size_t longestWord) {
    std::vector<std::string> lines;
    std::size_t end = output.size();
    while (lines.size() < count && end > 0) {
        const std::size_t newline = output.rfind('\n', end - 1);
        const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
        std::string line = printable(output.substr(start, end - start));
        std::replace(line.begin(), line.end(), '\t', ' ');
        line.erase(line.find_last_not_of(' ') + 1);
        if (!blank(line)) {
            if (line.size() > width) {
                line = line.substr(0, width - 3) + "...";
            }
            lines.insert(lines.begin(), shortenedWords(line, longestWord));
        }
        if (newline == std::string::npos) {
            break;
        }
        end = newline;
    }
    return lines;
}

std::string whereTheCheckWas(const JournalWords& words) {
    if (words.loading != 0) {
        return "while the library was being loaded (its initialisers run then)";
    }
    if (words.call.call == HostCallKind::none) {
        return describeCall(words.call);
    }
    return "during " + describeCall(words.call);
}

std::string codeAddress(std::uintptr_t address, const ImageSpan& image, const std::string& libraryFile) {
    if (image.contains(address)) {
        return libraryFile + "+" + hexOffset(address - image.base);
    }
    return hexAddress(address) + (image.size != 0 ? " (outside the library)" : "");
}

std::string libraryFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string crashText(const std::string& how, const CrashRecord& record, const std::string& libraryPath,
                      const std::string& printed) {
    return how + faultPlace(record, libraryPath) + crashingThread(record) + printedLast(printed);
}

std::string endText(const std::string& what, const JournalWords& words, const std::string& printed) {
    return what + ", " + whereTheCheckWas(words) + printedLast(printed);
}

} // namespace zintrel::host
