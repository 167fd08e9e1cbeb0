/*
 * Reads text of unknown length in blocks through copyReadable, and records whether a zero, the
 * limit or unreadable memory ended it. The other functions build on that result: one reduces it to
 * a flag, the other puts it into words.
 */
#include "host/kit/BoundedCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zintrel::host {

namespace {
// Reads go a page at a time (or up to the next page boundary), so that one
// read is readable as a whole or not at all.
constexpr std::size_t pageSize = 4096;
} // namespace

BoundedText boundedText(const char* text, std::size_t limit) {
    BoundedText read;
    if (text == nullptr) {
        return read;
    }
    char block[pageSize];
    while (read.text.size() < limit) {
        const char* from = text + read.text.size();
        // From an address ending in 0xff0 the first read is 16 bytes, and later ones start on a
        // page boundary.
        const std::size_t toBoundary = pageSize - reinterpret_cast<std::uintptr_t>(from) % pageSize;
        const std::size_t wanted = std::min(toBoundary, limit - read.text.size());
        const std::size_t copied = copyReadable(from, block, wanted);
        // Only the copied bytes are searched, since the rest of the block is stale or
        // uninitialised.
        const void* zero = std::memchr(block, '\0', copied);
        if (zero != nullptr) {
            read.text.append(block, static_cast<const char*>(zero) - block);
            read.end = TextEnd::zero;
            return read;
        }
        read.text.append(block, copied);
        if (copied < wanted) {
            read.end = TextEnd::unreadable;
            return read;
        }
    }
    // A limit of 0 also ends here, with nothing read.
    read.end = TextEnd::limit;
    return read;
}

std::string boundedCopy(const char* text, std::size_t limit, bool& terminated) {
    BoundedText read = boundedText(text, limit);
    terminated = read.terminated();
    return std::move(read.text);
}

std::string missingZeroWords(const BoundedText& text, std::size_t limit) {
    switch (text.end) {
    case TextEnd::null: return "null";
    case TextEnd::unreadable: return "no zero before unreadable memory";
    case TextEnd::limit: return "no zero within " + std::to_string(limit) + " bytes";
    case TextEnd::zero: break;
    }
    return "a zero";
}

} // namespace zintrel::host
