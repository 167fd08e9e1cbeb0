#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zintrel::bench {

// The largest count, the zero included, that the floors receive on the stack
// (16 KiB of characters, as much as the library takes there); a longer
// text's buffer comes from the heap.
inline constexpr std::size_t stackCharacters = 8192;
// The floors' buffers hold their count rounded up to a whole multiple of
// this many characters, so that a pass may read whole steps of them.
inline constexpr std::size_t bufferStepCharacters = 64;
// A count that fits the stack buffer fits it in whole steps, too.
static_assert(stackCharacters % bufferStepCharacters == 0);

// Clears the first `characters` of a stack buffer, rounded up to a whole
// 16-character block, the cheapest way for the length: for a short text
// 16-byte stores in line (a call to memset through the procedure linkage costs
// more than they do), for a longer one memset. The empty statement after the
// stores hides the address from the compiler, which would turn the loop into
// that call.
inline void clearStackBuffer(char16_t* buffer, std::size_t characters) noexcept {
    constexpr std::size_t blockCharacters = 16;
    constexpr std::size_t inLineCharacters = 1024;
    const std::size_t cleared = (characters + blockCharacters - 1) / blockCharacters * blockCharacters;
    if (cleared > inLineCharacters) {
        std::memset(buffer, 0, cleared * sizeof(char16_t));
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    auto* stores = reinterpret_cast<__m128i*>(buffer);
    auto* const end = reinterpret_cast<__m128i*>(buffer + cleared);
    for (; stores != end; stores += 2) {
        _mm_store_si128(stores, zero);
        _mm_store_si128(stores + 1, zero);
        asm("" : "+r"(stores));
    }
}

// Calls `receive(buffer)` with a buffer of at least `count` characters
// rounded up to a whole step, taken and released within the call, whose
// first `count` characters are zero: a host that writes fewer characters
// than it announced, and no zero, leaves the rest reading as the text's end,
// never as what the memory held before. On the stack when the count fits
// `stackCharacters`, cleared by clearStackBuffer; else from calloc, which
// clears only what it does not have fresh from the system (the system has
// cleared that; on both 32-bit targets its blocks are aligned to 16 bytes,
// as the stack buffer is). Calls nothing when the count is negative or the buffer
// cannot be had.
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
    } else {
        clearStackBuffer(stackBuffer, characters);
    }
    receive(buffer);
}

// Calls `receive(buffer)` as withChangeBuffer does, with a buffer that is not
// cleared: only a zero written after the count's characters, so that a pass
// looking for the text's end stops there at the latest. A host that writes
// fewer characters than it announced, and no zero, leaves the rest reading as
// what the memory held before; every read stays within the buffer. On the
// stack when the count fits `stackCharacters` (the stack buffer holds a step
// more, for the zero), else from malloc, which clears nothing of its own.
template <typename Receive>
void withSentinelBuffer(std::int32_t count, Receive&& receive) {
    struct FreeBuffer {
        void operator()(char16_t* buffer) const noexcept { std::free(buffer); }
    };
    if (count < 0) {
        return;
    }
    const auto characters = static_cast<std::size_t>(count);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): left uninitialised on purpose, as said above.
    alignas(16) char16_t stackBuffer[stackCharacters + bufferStepCharacters];
    std::unique_ptr<char16_t, FreeBuffer> heapBuffer;
    char16_t* buffer = stackBuffer;
    if (characters > stackCharacters) {
        const std::size_t room = characters / bufferStepCharacters * bufferStepCharacters + bufferStepCharacters;
        heapBuffer.reset(static_cast<char16_t*>(std::malloc(room * sizeof(char16_t))));
        if (heapBuffer == nullptr) {
            return;
        }
        buffer = heapBuffer.get();
    }
    buffer[characters] = u'\0';
    receive(buffer);
}

} // namespace zintrel::bench
