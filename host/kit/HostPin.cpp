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

void HostPin::setText(std::u16string text) {
    narrow = narrowFromWide(text);
    wide = std::move(text);
}

void HostPin::setNarrowText(std::string text) {
    wide = wideFromNarrow(text);
    narrow = std::move(text);
}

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
