#pragma once

#include "abi/HostCallback.h"
#include "bench/ChangeBuffer.h"

#include <cstddef>
#include <cstdint>

namespace zintrel::bench {

// How a floor receives the host's characters.
enum class FloorBuffer {
    // Cleared over the count first (withChangeBuffer): a host that writes
    // fewer characters than it announced, and no zero, is answered from zeros.
    zeroed,
    // Not cleared, a zero written after the count (withSentinelBuffer): what
    // such a host leaves unwritten reads as the memory held it, and no read
    // leaves the buffer.
    sentinel,
};

// What any module must pay for a pin change, written here with nothing of the
// library's code and as tight as the work allows: the same five requests
// through the host's request function; the host's characters received into
// the buffer of withChangeBuffer (on the stack for a short text, cleared by
// the cheapest stores for its length; else from calloc, which clears only
// what the system has not), so that a host that writes less than it
// announced, and no zero, is never answered from what the memory held
// before, or, for the sentinel floor, into the uncleared buffer of
// withSentinelBuffer; for the list form one SSE2 pass over them that packs
// them to bytes, finds the zero and counts the commas together; for the range
// form no pass at all, only its two numbers read in place as the library's
// list code reads them, up to the first character that ends them (a zero
// among them); the mapping; the one write.
template <FloorBuffer buffer>
class TrueFloorOf {
public:
    // The pass reads whole steps of this many characters: a buffer of
    // withChangeBuffer or withSentinelBuffer holds whole steps.
    static constexpr std::size_t stepCharacters = bufferStepCharacters;

    TrueFloorOf(HostCallback callHost, void* record) noexcept : callHost(callHost), record(record) {}

    // One report that `pin` changed: reads the list text, the list value and
    // the position, and writes the other pin as the module does. Its
    // buffer, the pass, the number reading and the mapping are put in line
    // into it, as the library's handler has its own.
    [[gnu::flatten]] void pinChanged(std::int32_t pin) const;

private:
    HostCallback callHost;
    void* record;
};

// The floor that clears the buffer, and the one that writes a zero after the
// count instead: the tighter of the two is the one a library is held to.
using TrueFloor = TrueFloorOf<FloorBuffer::zeroed>;
using SentinelFloor = TrueFloorOf<FloorBuffer::sentinel>;

extern template class TrueFloorOf<FloorBuffer::zeroed>;
extern template class TrueFloorOf<FloorBuffer::sentinel>;

} // namespace zintrel::bench
