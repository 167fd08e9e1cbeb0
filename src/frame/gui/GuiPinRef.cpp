#include "frame/gui/GuiPinRef.h"

#include "frame/gui/SEGUI_base.h"

#include <algorithm>
#include <bit>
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

// The byte size of a buffer of `count` 16-bit characters, in unsigned 32-bit
// arithmetic. A size that does not fit (every negative count does not) can
// never be granted; saying so here, rather than asking the allocator, keeps a
// wide build from granting it.
std::uint32_t wideBufferBytes(std::int32_t count) {
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(count)} * sizeof(char16_t);
    if (bytes > std::numeric_limits<std::uint32_t>::max()) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint32_t>(bytes);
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

std::u16string GuiPinRef::getWideText() const {
    const std::int32_t count = owner->callHost(GuiRequest::getWideText, index);
    const std::uint32_t bytes = wideBufferBytes(count);
    // Zeroed, so that characters a faulty host leaves unwritten read as the
    // end of the text; released when this call returns, whatever happens.
    const auto buffer = std::make_unique<char16_t[]>(bytes / sizeof(char16_t));
    owner->callHost(GuiRequest::getWideText, index, count, buffer.get());
    // The host's zero should lie within the count; never read past it anyway.
    const char16_t* begin = buffer.get();
    const char16_t* end = std::find(begin, begin + bytes / sizeof(char16_t), u'\0');
    return std::u16string(begin, end);
}

} // namespace zintrel
