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
    // A wide string's own limit is lower still; past it, too, the text
    // cannot be had, and that is reported as running out of memory.
    const std::uint64_t stringLimit = std::uint64_t{std::u16string().max_size()} * sizeof(char16_t);
    if (bytes > std::numeric_limits<std::uint32_t>::max() || bytes > stringLimit) {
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
    const std::size_t characters = wideBufferBytes(count) / sizeof(char16_t);
    // The host writes straight into the string that is returned, so the text
    // is neither copied again nor held twice: for a long list that halves the
    // memory touched. Zeroed, so that characters a faulty host leaves
    // unwritten read as the end of the text.
    std::u16string text(characters, u'\0');
    owner->callHost(GuiRequest::getWideText, index, count, text.data());
    // The host's zero should lie within the count; never read past it anyway,
    // nor past the zero itself: what follows it is not the host's text.
    text.resize(static_cast<std::size_t>(std::find(text.begin(), text.end(), u'\0') - text.begin()));
    return text;
}

} // namespace zintrel
