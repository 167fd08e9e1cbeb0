#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zintrel::host {

// One GUI pin as the host holds it for a GUI-side instance: the index and
// datatype the module declared, a 32-bit value of the datatype's kind (a float
// for datatype 6, an integer for every other), and the pin's text, wide for
// request 17 and 8-bit for requests 6 and 7; the 8-bit form is made when it
// is first asked for. The text is the pin's own, or one the program holds
// alive (`showText`), which lets a program change texts without allocating.
class HostPin {
public:
    static constexpr std::int32_t floatDatatype = 6;

    HostPin(std::int32_t index, std::int32_t datatype) noexcept : pinIndex(index), pinDatatype(datatype) {}

    std::int32_t index() const noexcept { return pinIndex; }
    std::int32_t datatype() const noexcept { return pinDatatype; }
    bool holdsFloat() const noexcept { return pinDatatype == floatDatatype; }

    // The value's 32 bits, as request 14 writes them.
    std::int32_t bits() const noexcept { return valueBits; }
    void setBits(std::int32_t bits) noexcept { valueBits = bits; }
    std::int32_t intValue() const noexcept { return valueBits; }
    float floatValue() const noexcept;
    void setInt(std::int32_t value) noexcept { valueBits = value; }
    void setFloat(float value) noexcept;
    // Request 15: stores the argument that matches the datatype.
    void store(std::int32_t value, float number) noexcept;

    // The text, set either way; the other form follows.
    std::u16string_view wideText() const noexcept { return showsOwnText ? std::u16string_view(ownText) : shown; }
    const std::string& narrowText() const;
    void setText(std::u16string text);
    void setNarrowText(std::string text);
    // Makes `text`, which the caller holds alive and unchanged while the pin
    // shows it, the pin's text.
    void showText(std::u16string_view text) noexcept;

    // A list text of at least `characters` characters: items "item0",
    // "item1", ... separated by commas.
    static std::u16string longListText(std::size_t characters);

private:
    std::int32_t pinIndex;
    std::int32_t pinDatatype;
    std::int32_t valueBits = 0;
    std::u16string ownText;
    std::u16string_view shown; // the program's text, unless the pin shows its own
    bool showsOwnText = true;
    mutable std::string narrow;
    mutable bool narrowCurrent = true;
};

} // namespace zintrel::host
