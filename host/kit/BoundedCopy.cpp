/*
 * Copies foreign text up to its zero or a byte limit.
 */
#include "host/kit/BoundedCopy.h"

namespace zintrel::host {

std::string boundedCopy(const char* text, std::size_t limit, bool& terminated) {
    terminated = false;
    if (text == nullptr) {
        return {};
    }
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    // With limit 4, "abc" counts as terminated and "abcd" does not.
    terminated = length < limit;
    return std::string(text, length);
}

} // namespace zintrel::host
