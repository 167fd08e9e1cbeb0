#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zintrel {

// What one pass over a list specification text learns: how long the text is
// and how many "," it holds, the separators of list form. The pass packs the
// characters to bytes and tests 64 a step, reaches its vector code for any
// text of 8 characters or more, and never reads outside the characters it is
// given.
class ListTextScan {
public:
    // The text that ends at the first zero among the `room` characters (at
    // all of them when none is zero): its end and its commas are found in the
    // same pass. Reads no character at or past `characters + room`, though it
    // may read a few past the zero.
    static ListTextScan upToZero(const char16_t* characters, std::size_t room) noexcept;
    // What upToZero finds, over `room` characters that are followed by zeros
    // up to `paddedRoom(room)`, all of them readable: the pass reads whole
    // blocks of `paddingBlock` characters, stops at the block that holds the
    // first zero, and tests no bound within a block.
    static ListTextScan upToZeroPadded(const char16_t* characters, std::size_t room) noexcept;
    static constexpr std::size_t paddingBlock = 16;
    // The room and at least one zero, in whole blocks.
    static constexpr std::size_t paddedRoom(std::size_t room) noexcept {
        return (room / paddingBlock + 1) * paddingBlock;
    }
    // Every character of `text`, zeros included.
    static ListTextScan whole(std::u16string_view text) noexcept;

    // The number of characters before the text's end.
    std::size_t length() const noexcept { return textLength; }
    std::int64_t commas() const noexcept { return commaCount; }

private:
    ListTextScan(std::size_t length, std::int64_t commas) noexcept : textLength(length), commaCount(commas) {}

    template <bool endsAtZero>
    static ListTextScan scan(const char16_t* characters, std::size_t room) noexcept;

    std::size_t textLength;
    std::int64_t commaCount;
};

} // namespace zintrel
