#include "host/isolation/ChildEndText.h"

#include "host/isolation/ContractFaultText.h"
#include "host/kit/HexText.h"

#include <algorithm>
#include <cstdio>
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

// " at zintrel.so+0x1a89 reading 0x00000000", or nothing when no handler
// saw the fault.
std::string faultPlace(const CrashRecord& record, const std::string& libraryFile) {
    if (record.caught == 0 || record.instructionKnown == 0) {
        return "";
    }
    std::string text = " at " + codeAddress(record.instruction, record.journal.image, libraryFile);
    const char* access = accessWord(record.access);
    const bool sameAsInstruction = record.access == FaultAccess::execute && record.data == record.instruction;
    if (access != nullptr && !sameAsInstruction) {
        text += std::string(" ") + access + " " + hexAddress(record.data);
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

// "; the library printed last: "...", "..."", or nothing.
std::string printedLast(const std::string& printed) {
    const std::vector<std::string> lines = lastPrintedLines(printed, quotedLines, quotedWidth, quotedWord);
    if (lines.empty()) {
        return "";
    }
    std::string text = "; the library printed last: ";
    for (std::size_t at = 0; at < lines.size(); ++at) {
        text += (at == 0 ? "\"" : ", \"") + lines[at] + "\"";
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

std::string crashText(const std::string& how, const CrashRecord& record, const std::string& libraryFile,
                      const std::string& printed) {
    return how + faultPlace(record, libraryFile) + crashingThread(record) + printedLast(printed);
}

std::string endText(const std::string& what, const JournalWords& words, const std::string& printed) {
    return what + ", " + whereTheCheckWas(words) + printedLast(printed);
}

} // namespace zintrel::host
