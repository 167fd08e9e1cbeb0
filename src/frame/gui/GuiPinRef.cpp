#include "frame/gui/GuiPinRef.h"

#include "frame/gui/SEGUI_base.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace zintrel {

namespace {

// The host answers request 7 with the address of its text in a 32-bit word.
const char* addressFromAnswer(std::int32_t answer) noexcept {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(answer)));
}

} // namespace

void GuiPinRef::setText(const std::string& text) const {
    owner->callHost(GuiRequest::setText, index, 0, const_cast<char*>(text.c_str()));
}

std::string GuiPinRef::getText() const {
    const char* text = addressFromAnswer(owner->callHost(GuiRequest::getText, index));
    return text != nullptr ? std::string(text) : std::string();
}

std::uint32_t GuiPinRef::readValueBits() const {
    // Preset so that a host which writes nothing yields 0 rather than
    // whatever the stack held.
    std::uint32_t bits = 0;
    owner->callHost(GuiRequest::getValue, index, 0, &bits);
    return bits;
}

std::int32_t GuiPinRef::getInt() const { return std::bit_cast<std::int32_t>(readValueBits()); }

float GuiPinRef::getFloat() const { return std::bit_cast<float>(readValueBits()); }

void GuiPinRef::setInt(std::int32_t value) const { owner->callHost(GuiRequest::setValue, index, value); }

void GuiPinRef::setFloat(float value) const { owner->callHost(GuiRequest::setValue, index, 0, nullptr, value); }

// Looks at 8 characters a compare, and at single ones only for the last few,
// so it never reads past the buffer.
std::size_t GuiPinRef::zeroFreeLength(const char16_t* characters, std::size_t count) noexcept {
    constexpr std::size_t blockCharacters = 8;
    const __m128i zero = _mm_setzero_si128();
    std::size_t position = 0;
    for (; count - position >= blockCharacters; position += blockCharacters) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + position));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)) != 0) {
            break;
        }
    }
    return static_cast<std::size_t>(std::find(characters + position, characters + count, u'\0') - characters);
}

// Up to a thousand characters the blocks are zeroed by stores in line: a
// call to memset, through the library's procedure linkage, costs more than
// the stores for a short text. The empty statement after them hides the
// address from the compiler, which would turn the loop back into that call.
void GuiPinRef::zeroBlocks(char16_t* buffer, std::size_t characters) noexcept {
    static_assert(wideTextBlock * sizeof(char16_t) == 2 * sizeof(__m128i));
    constexpr std::size_t inLineCharacters = 1024;
    if (characters > inLineCharacters) {
        std::memset(buffer, 0, characters * sizeof(char16_t));
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    auto* stores = reinterpret_cast<__m128i*>(buffer);
    auto* const end = reinterpret_cast<__m128i*>(buffer + characters);
    for (; stores != end; stores += 2) {
        _mm_storeu_si128(stores, zero);
        _mm_storeu_si128(stores + 1, zero);
        asm("" : "+r"(stores));
    }
}

GuiPinRef::WideTextQuery GuiPinRef::queryWideText() const {
    const std::int32_t pinIndex = index;
    SEGUI_base* const pinOwner = owner;
    return {pinIndex, pinOwner, pinOwner->callHost(GuiRequest::getWideText, pinIndex)};
}

// The byte size is formed in unsigned 32-bit arithmetic, as the host counts:
// a size that does not fit (every negative count does not) can never be
// granted, and saying so here, rather than asking the allocator, keeps a wide
// build from granting it.
std::optional<std::size_t> GuiPinRef::wideBufferCharacters(std::int32_t count, std::size_t mostCharacters) noexcept {
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(count)} * sizeof(char16_t);
    if (bytes > std::numeric_limits<std::uint32_t>::max() || bytes / sizeof(char16_t) > mostCharacters) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes / sizeof(char16_t));
}

void GuiPinRef::fillWideText(const WideTextQuery& query, char16_t* buffer) {
    query.pinOwner->callHost(GuiRequest::getWideText, query.pinIndex, query.count, buffer);
}

std::u16string GuiPinRef::receiveWideText() const {
    const WideTextQuery query = queryWideText();
    // A wide string's own limit is lower than a buffer's; past it, too, the
    // text cannot be had, and that is reported as running out of memory.
    const std::optional<std::size_t> characters = wideBufferCharacters(query.count, std::u16string().max_size());
    if (!characters) {
        throw std::bad_alloc();
    }
    // The host writes straight into the string that is returned, so the text
    // is neither copied again nor held twice.
    std::u16string received(*characters, u'\0');
    fillWideText(query, received.data());
    return received;
}

void GuiPinRef::keepUpTo(std::u16string& received, std::size_t length) {
    // The host announces its text's length with the zero; a text that fills
    // the count, or all of it but the zero, keeps the buffer it came in.
    length = std::min(length, received.size());
    if (length + 1 < received.size()) {
        // Swapped, not assigned: assigning a text that fits the string's own
        // room would copy it into the large buffer and keep that.
        std::u16string kept(received.data(), length);
        received.swap(kept);
    } else {
        received.resize(length);
    }
}

std::u16string GuiPinRef::getWideText() const { return getWideText(&zeroFreeLength); }

} // namespace zintrel
