/*
 * Does the string work for child processes that needs no platform call: keeping output, wording a
 * timeout, quoting arguments.
 */
#include "host/isolation/ChildProcess.h"

#include <algorithm>
#include <cstdio>

namespace zintrel::host {

void ChildEnd::keep(const char* bytes, std::size_t count) {
    if (output.size() < ChildProcess::keptOutput) {
        output.append(bytes, std::min(count, ChildProcess::keptOutput - output.size()));
    }
    outputBytes += count;
}

std::string ChildProcess::timeoutText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "did not end within %g s", seconds);
    return text;
}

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
