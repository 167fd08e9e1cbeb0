#include "host/isolation/ChildProcess.h"

#include "host/isolation/ChildEndText.h"

#include <algorithm>
#include <cstdio>

namespace zintrel::host {

void ChildEnd::keep(const char* bytes, std::size_t count) {
    if (output.size() < ChildProcess::keptOutput) {
        output.append(bytes, std::min(count, ChildProcess::keptOutput - output.size()));
    }
    outputBytes += count;
    // Rolled forward in steps of a tail's length, so that a flood of small
    // writes moves a few KiB per step, not the whole tail per write.
    if (count >= ChildProcess::keptTail) {
        tail.assign(bytes + count - ChildProcess::keptTail, ChildProcess::keptTail);
        return;
    }
    tail.append(bytes, count);
    if (tail.size() >= 2 * ChildProcess::keptTail) {
        tail.erase(0, tail.size() - ChildProcess::keptTail);
    }
}

std::string ChildProcess::timeoutText(double seconds) { return "did not end within " + secondsText(seconds); }

std::string ChildProcess::quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one followed by a quote becomes three and
        // the quote, while one before a letter stays single.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    // Doubled so that the closing quote still closes.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

} // namespace zintrel::host
