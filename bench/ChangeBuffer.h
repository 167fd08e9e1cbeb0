#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zintrel::bench {

// The largest count, the zero included, that the floors receive on the stack
// (8 KiB of characters); a longer text's buffer comes from the heap.
inline constexpr std::size_t stackCharacters = 4096;
// The floors' buffers hold their count rounded up to a whole multiple of
// this many characters, so that a pass may read whole steps of them.
inline constexpr std::size_t bufferStepCharacters = 64;

// Calls `receive(buffer)` with a buffer of at least `count` characters
// rounded up to a whole step, taken and released within the call: on the
// stack when the count fits `stackCharacters`, left as the stack held it;
// else from calloc, which clears what it does not have fresh from the system
// (there the system has cleared it). Calls nothing when the count is negative
// or the buffer cannot be had.
template <typename Receive>
void withChangeBuffer(std::int32_t count, Receive&& receive) {
    struct FreeBuffer {
        void operator()(char16_t* buffer) const noexcept { std::free(buffer); }
    };
    if (count < 0) {
        return;
    }
    const auto characters = static_cast<std::size_t>(count);
    // One call of `receive` for both buffers, so that the compiler puts it
    // in line here.
    alignas(16) char16_t stackBuffer[stackCharacters];
    std::unique_ptr<char16_t, FreeBuffer> heapBuffer;
    char16_t* buffer = stackBuffer;
    if (characters > stackCharacters) {
        const std::size_t room = (characters + bufferStepCharacters - 1) / bufferStepCharacters * bufferStepCharacters;
        heapBuffer.reset(static_cast<char16_t*>(std::calloc(room, sizeof(char16_t))));
        if (heapBuffer == nullptr) {
            return;
        }
        buffer = heapBuffer.get();
    }
    receive(buffer);
}

} // namespace zintrel::bench
