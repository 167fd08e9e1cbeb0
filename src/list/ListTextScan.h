#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zintrel {

// What one pass over a list specification text learns: how long the text is
// and how many "," it holds, the separators of list form. The pass runs in
// SSE2 where the compiler targets it (Sse2TextScan) and one character at a
// time elsewhere (PlainTextScan); both find the same, and neither reads
// outside the characters it is given.
class ListTextScan {
public:
    constexpr ListTextScan(std::size_t length, std::int64_t commas) noexcept : textLength(length), commaCount(commas) {}

    // The text that ends at the first zero among the `room` characters (at
    // all of them when none is zero): its end and its commas are found in the
    // same pass. Reads no character at or past `characters + room`, though it
    // may read a few past the zero.
    static ListTextScan upToZero(const char16_t* characters, std::size_t room) noexcept;
    // Every character of `text`, zeros included.
    static ListTextScan whole(std::u16string_view text) noexcept;

    // The number of characters before the text's end.
    constexpr std::size_t length() const noexcept { return textLength; }
    constexpr std::int64_t commas() const noexcept { return commaCount; }

    friend constexpr bool operator==(const ListTextScan&, const ListTextScan&) noexcept = default;

private:
    std::size_t textLength;
    std::int64_t commaCount;
};

} // namespace zintrel
