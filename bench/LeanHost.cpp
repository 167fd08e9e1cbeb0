#include "bench/LeanHost.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zintrel::bench {

namespace {

// The table's address travels in the record's 32-bit `hostData`.
static_assert(sizeof(void*) == sizeof(std::int32_t), "the lean host runs on the 32-bit targets only");

bool isPin(std::int32_t index) noexcept { return index == LeanHost::positionPin || index == LeanHost::listPin; }

} // namespace

LeanHost::LeanHost(std::u16string_view text) { setListText(text); }

HostCallback LeanHost::requestFunction() noexcept { return &LeanHost::answer; }

std::int32_t LeanHost::hostData() noexcept {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&table));
}

SEGUIRecord LeanHost::floorRecord() noexcept {
    SEGUIRecord record{};
    record.magic = seGuiRecordMagic;
    record.version = seGuiRecordVersion;
    record.hostData = hostData();
    return record;
}

void LeanHost::setListText(std::u16string_view text) {
    // The count, the zero included, is what request 17 answers in 32 bits.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("a list text too long for request 17's count");
    }
    listText.assign(text);
    table.text = listText.c_str();
    table.textCount = static_cast<std::int32_t>(listText.size() + 1);
}

void LeanHost::setPosition(float position) noexcept {
    table.pinValues[positionPin] = std::bit_cast<std::uint32_t>(position);
}

void LeanHost::setListValue(std::int32_t listValue) noexcept {
    table.pinValues[listPin] = static_cast<std::uint32_t>(listValue);
}

float LeanHost::position() const noexcept { return std::bit_cast<float>(table.pinValues[positionPin]); }

std::int32_t LeanHost::listValue() const noexcept { return static_cast<std::int32_t>(table.pinValues[listPin]); }

std::uint32_t LeanHost::pinBits(std::int32_t pin) const noexcept { return table.pinValues[pin]; }

// Request 14 writes a pin's four bytes, 15 stores the value the pin's type
// takes (the float for the position, the integer for the list) and 17
// answers the count, then writes at most the count's characters, the last
// of them zero. Every other request answers 0.
std::int32_t ZINTREL_CALL LeanHost::answer(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                           void* pointer, float number) noexcept {
    const auto address =
        static_cast<std::uintptr_t>(static_cast<std::uint32_t>(static_cast<SEGUIRecord*>(record)->hostData));
    Table& table = *reinterpret_cast<Table*>(address);
    switch (static_cast<GuiRequest>(opcode)) {
    case GuiRequest::getValue:
        if (isPin(index)) {
            std::memcpy(pointer, &table.pinValues[index], sizeof table.pinValues[index]);
        }
        return 0;
    case GuiRequest::setValue:
        if (isPin(index)) {
            table.pinValues[index] =
                index == positionPin ? std::bit_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(value);
            ++table.writes;
        }
        return 0;
    case GuiRequest::getWideText: {
        if (index != listPin) {
            return 0;
        }
        if (pointer == nullptr) {
            return table.textCount;
        }
        const std::int32_t written = std::min(value, table.textCount);
        if (written > 0) {
            auto* characters = static_cast<char16_t*>(pointer);
            std::memcpy(characters, table.text, static_cast<std::size_t>(written - 1) * sizeof(char16_t));
            characters[written - 1] = u'\0';
        }
        return 0;
    }
    default: return 0;
    }
}

} // namespace zintrel::bench
