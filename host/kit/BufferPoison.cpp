/*
 * Under AddressSanitizer, marks the unused tail of a heap block as forbidden, so that a write past
 * the stated room is reported even when the allocation is larger. In other builds it does nothing.
 */
#include "host/kit/BufferPoison.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTREL_KIT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZINTREL_KIT_ASAN 1
#endif
#if defined(ZINTREL_KIT_ASAN)
#include <sanitizer/asan_interface.h>
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships no header for the sanitizer allocator's interface, though its
// run-time library has it.
extern "C" int __sanitizer_get_ownership(const volatile void* pointer);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif
#endif

namespace zintrel::host {

void poisonPastBuffer(char16_t* buffer, std::int32_t room) noexcept {
#if defined(ZINTREL_KIT_ASAN)
    // The size query below needs the start of a block the sanitizer's allocator handed out; stack
    // or static buffers are left alone.
    if (room <= 0 || !__sanitizer_get_ownership(buffer)) {
        return;
    }
    const std::size_t blockBytes = __sanitizer_get_allocated_size(buffer);
    const std::size_t bufferBytes = static_cast<std::size_t>(room) * sizeof(char16_t);
    // A room of 8 is 16 bytes, so a 32-byte block has its last 16 poisoned.
    if (blockBytes > bufferBytes) {
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(buffer) + bufferBytes, blockBytes - bufferBytes);
    }
#else
    (void)buffer;
    (void)room;
#endif
}

} // namespace zintrel::host
