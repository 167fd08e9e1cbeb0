/*
 * Keeps a pin's value as 32 raw bits and its text in wide form, from which the 8-bit form is made
 * on demand. The text setters keep `narrowCurrent` in step, so narrowText converts at most once
 * per change.
 */
#include "host/kit/HostPin.h"

#include "host/kit/TextConversion.h"

#include <bit>
#include <utility>

namespace zintrel::host {

float HostPin::floatValue() const noexcept { return std::bit_cast<float>(valueBits); }

void HostPin::setFloat(float value) noexcept { valueBits = std::bit_cast<std::int32_t>(value); }

void HostPin::store(std::int32_t value, float number) noexcept {
    if (holdsFloat()) {
        setFloat(number);
    } else {
        setInt(value);
    }
}

const std::string& HostPin::narrowText() const {
    if (!narrowCurrent) {
        narrow = narrowFromWide(std::u16string(wideText()));
        narrowCurrent = true;
    }
    return narrow;
}

void HostPin::setText(std::u16string text) {
    ownText = std::move(text);
    showsOwnText = true;
    narrowCurrent = false;
}

void HostPin::setNarrowText(std::string text) {
    ownText = wideFromNarrow(text);
    showsOwnText = true;
    narrow = std::move(text);
    narrowCurrent = true;
}

void HostPin::showText(std::u16string_view text) noexcept {
    shown = text;
    showsOwnText = false;
    narrowCurrent = false;
}

// Stops only after a whole item, so the text may run past the length asked for: 8 characters give
// "item0,item1", which has 11.
std::u16string HostPin::longListText(std::size_t characters) {
    std::u16string text;
    text.reserve(characters + 16);
    for (std::size_t item = 0; text.size() < characters; ++item) {
        if (item > 0) {
            text += u',';
        }
        for (const char c : "item" + std::to_string(item)) {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

} // namespace zintrel::host
