#pragma once

#include <cstddef>
#include <string>

namespace zintrel::host {

// How a bounded read of a text from the library ended.
enum class TextEnd {
    zero,       // at its terminating zero
    limit,      // at the bound, with no zero within it
    unreadable, // at memory that cannot be read, with no zero before it
    null,       // the address was null
};

// A text read from the library's memory, and how the read ended.
struct BoundedText {
    std::string text;
    TextEnd end = TextEnd::null;

    bool terminated() const noexcept { return end == TextEnd::zero; }
};

// The bound of every read of a module's own texts (its id, name and about
// text): the validator's checks and the commands read them alike, so one
// text is judged alike by all of them.
inline constexpr std::size_t longestModuleText = 65536;

// The text at `text`, read no further than `limit` bytes and never past
// readable memory, so that a text from the library without its zero cannot
// run the host off its memory, even where the next page is unmapped.
BoundedText boundedText(const char* text, std::size_t limit);
// The same, with only whether a zero came within the bound.
std::string boundedCopy(const char* text, std::size_t limit, bool& terminated);
// A module's own text, read with `longestModuleText`.
inline BoundedText moduleText(const char* text) { return boundedText(text, longestModuleText); }

// How a read that found no zero ended, in a report's words: "null", "no zero
// within 65536 bytes", "no zero before unreadable memory".
std::string missingZeroWords(const BoundedText& text, std::size_t limit);

// Copies up to `count` bytes from `from` to `to`, stopping at the first byte
// that cannot be read: the number copied. On Linux the system copies
// (process_vm_readv), reporting an unreadable address rather than faulting;
// on Windows the system tells each region's protection (VirtualQuery) before
// it is read.
std::size_t copyReadable(const char* from, char* to, std::size_t count) noexcept;

} // namespace zintrel::host
