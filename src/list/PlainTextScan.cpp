/*
 * Counts commas by plain loops over the caller's characters, keeping nothing between calls.
 */
#include "list/PlainTextScan.h"

#include <algorithm>
#include <cstdint>

namespace zintrel {

ListTextScan PlainTextScan::upToZero(const char16_t* characters, std::size_t room) noexcept {
    std::size_t length = 0;
    std::int64_t commas = 0;
    // The bound is tested before the character is read, so a room of 0 reads nothing and gives
    // length 0.
    for (; length < room && characters[length] != u'\0'; ++length) {
        commas += characters[length] == u',' ? 1 : 0;
    }
    return {length, commas};
}

ListTextScan PlainTextScan::whole(const char16_t* characters, std::size_t room) noexcept {
    return {room, static_cast<std::int64_t>(std::count(characters, characters + room, u','))};
}

} // namespace zintrel
