#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zintrel {

// What the host wrote for one read of a pin's wide text (GuiPinRef::readWideText),
// lent to the reader for the duration of its call: the characters of the
// count the host announced, in a buffer that was zeroed before the host
// wrote, so that whatever the host left unwritten reads as zeros and ends the
// text; from GuiPinRef::readWideTextAsWritten, a stack buffer that was not,
// where what the host left unwritten reads as the memory held it. It owns
// nothing; its characters are gone once the reader returns.
class HostWideText {
public:
    constexpr HostWideText(const char16_t* characters, std::size_t count) noexcept : buffer(characters), count(count) {}

    // The text: the characters before the first zero, all of them when the
    // host wrote no zero.
    std::u16string_view text() const noexcept {
        return {buffer, static_cast<std::size_t>(std::find(buffer, buffer + count, u'\0') - buffer)};
    }
    // Every character of the count as the host left them: the text, then its
    // zero and whatever follows it. For a reader that finds the text's end on
    // a pass it makes over the characters anyway.
    constexpr std::u16string_view characters() const noexcept { return {buffer, count}; }

private:
    const char16_t* buffer;
    std::size_t count;
};

} // namespace zintrel
