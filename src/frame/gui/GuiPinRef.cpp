#include "frame/gui/GuiPinRef.h"

#include "frame/gui/SEGUI_base.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <limits>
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

void GuiPinRef::setText(const char* text) const noexcept {
    owner->callHost(GuiRequest::setText, index, 0, const_cast<char*>(text));
}

bool GuiPinRef::setText(const char* text, std::size_t length) const noexcept {
    if (length < stackNarrowTextRoom) {
        // Only the text and its zero are written and read: the rest is left.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): left uninitialised on purpose, as said above.
        std::array<char, stackNarrowTextRoom> room;
        if (length > 0) {
            std::memcpy(room.data(), text, length);
        }
        room[length] = '\0';
        setText(room.data());
        return true;
    }
    if (length == std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    const std::unique_ptr<char, FreeText> copy(static_cast<char*>(std::malloc(length + 1)));
    if (!copy) {
        return false;
    }
    std::memcpy(copy.get(), text, length);
    copy.get()[length] = '\0';
    setText(copy.get());
    return true;
}

std::optional<std::size_t> GuiPinRef::readText(std::span<char> buffer) const noexcept {
    const char* text = addressFromAnswer(owner->callHost(GuiRequest::getText, index));
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length >= buffer.size()) {
        if (!buffer.empty()) {
            buffer[0] = '\0';
        }
        return std::nullopt;
    }
    if (length > 0) {
        std::memcpy(buffer.data(), text, length);
    }
    buffer[length] = '\0';
    return length;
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

// A short text is cleared in blocks of a fixed size, each of which a
// compiler writes in line, a few stores: a clear of a size known only when
// the text comes is a call into the C library, which for a short text costs
// more than the clearing itself. The blocks may clear up to a block past the
// count, which the stack buffer holds: they reach no further than the most
// characters cleared in line, a whole number of blocks within it.
void GuiPinRef::zeroWideText(char16_t* buffer, std::size_t count) noexcept {
    constexpr std::size_t blockCharacters = 32;
    constexpr std::size_t inLineCharacters = 1024;
    static_assert(inLineCharacters % blockCharacters == 0 && inLineCharacters <= stackTextRoom);
    if (count > inLineCharacters) {
        std::memset(buffer, 0, count * sizeof(char16_t));
        return;
    }
    for (std::size_t cleared = 0; cleared < count; cleared += blockCharacters) {
        std::memset(buffer + cleared, 0, blockCharacters * sizeof(char16_t));
    }
}

GuiPinRef::WideTextQuery GuiPinRef::queryWideText() const {
    const std::int32_t pinIndex = index;
    SEGUI_base* const pinOwner = owner;
    return {pinIndex, pinOwner, pinOwner->callHost(GuiRequest::getWideText, pinIndex)};
}

// The byte size is formed in unsigned 32-bit arithmetic, as the host counts:
// a size that does not fit (every negative count does not) can never be
// granted, nor can a buffer beyond half the address space, and saying so
// here, rather than asking the allocator, keeps a wide build from granting it.
std::optional<std::size_t> GuiPinRef::heapBufferCharacters(std::int32_t count) noexcept {
    constexpr std::uint64_t mostCharacters =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(char16_t);
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(count)} * sizeof(char16_t);
    if (bytes > std::numeric_limits<std::uint32_t>::max() || bytes / sizeof(char16_t) > mostCharacters) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes / sizeof(char16_t));
}

void GuiPinRef::fillWideText(const WideTextQuery& query, char16_t* buffer) {
    query.pinOwner->callHost(GuiRequest::getWideText, query.pinIndex, query.count, buffer);
}

std::u16string GuiPinRef::getWideText() const {
    std::u16string copy;
    const bool read = readWideText([&copy](const HostWideText& answer) {
        const std::u16string_view text = answer.text();
        // Past the string's own limit the copy cannot be had either; that,
        // too, is running out of memory.
        if (text.size() > copy.max_size()) {
            throw std::bad_alloc();
        }
        copy.assign(text);
    });
    if (!read) {
        throw std::bad_alloc();
    }
    return copy;
}

} // namespace zintrel
