#pragma once

#include "abi/HostCallback.h"

#include <cstddef>
#include <cstdint>

namespace zintrel::bench {

// What any module must pay for a pin change, written here with nothing of the
// library's code: the same five requests through the host's request function,
// a buffer of the count the host gives allocated and released (not cleared),
// one SSE2 pass over the host's characters that finds the zero and counts the
// commas together, the range form's two numbers read, and the mapping.
class TrueFloor {
public:
    TrueFloor(HostCallback callHost, void* record) noexcept : callHost(callHost), record(record) {}

    // One report that `pin` changed: reads the list text, the list value and
    // the position, and writes the other pin as the module does.
    void pinChanged(std::int32_t pin) const;

    struct TextCensus {
        std::size_t length; // characters before the first zero, or all of them
        std::int64_t commas;
    };
    // 16 characters a step in two 16-byte blocks; never reads at or past
    // `characters + room`.
    static TextCensus census(const char16_t* characters, std::size_t room) noexcept;
    // The number of items the text describes, clamped to 32 bits.
    static std::int32_t itemCount(const char16_t* text, const TextCensus& census) noexcept;

private:
    HostCallback callHost;
    void* record;
};

} // namespace zintrel::bench
