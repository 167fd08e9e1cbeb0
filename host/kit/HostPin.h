#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zintrel::host {

// One GUI pin as the host holds it for a GUI-side instance: the index and
// datatype the module declared, a 32-bit value of the datatype's kind (a float
// for datatype 6, an integer for every other), and the pin's texts, 8-bit
// (requests 6 and 7) and wide (request 17), which the host keeps in step.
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
    // Request 15: keeps the argument that matches the datatype.
    void store(std::int32_t value, float number) noexcept;

    // The text, set either way; the other form follows.
    const std::u16string& wideText() const noexcept { return wide; }
    const std::string& narrowText() const noexcept { return narrow; }
    void setText(std::u16string text);
    void setNarrowText(std::string text);

    // A list text of at least `characters` characters: items "item0",
    // "item1", ... separated by commas.
    static std::u16string longListText(std::size_t characters);

private:
    std::int32_t pinIndex;
    std::int32_t pinDatatype;
    std::int32_t valueBits = 0;
    std::u16string wide;
    std::string narrow;
};

} // namespace zintrel::host
