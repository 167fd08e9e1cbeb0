/*
 * Answers a GUI module's pin requests from memory, in the calling process. A request enters at
 * answerRequest, which turns the record's hostData back into the host's address and hands the call
 * to the reader or writer for that request. Pin values cross the untyped pointer as four raw
 * bytes, a float for pin 0 and an integer for pin 1. The host must stay alive and in place while a
 * record carries its address.
 */
#include "bench/BenchHost.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zintrel::bench {

namespace {

static_assert(sizeof(void*) == sizeof(std::int32_t), "the host's address travels in the 32-bit hostData");

constexpr std::int32_t animationPositionPin = 0;
constexpr std::int32_t listPin = 1;

} // namespace

BenchHost::BenchHost(std::u16string listText, float position, std::int32_t listValue)
    : text(std::move(listText)), animationPosition(position), listSelection(listValue) {}

std::int32_t BenchHost::hostData() const noexcept {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(this));
}

SEGUIRecord BenchHost::standInRecord() const noexcept {
    SEGUIRecord record{};
    record.magic = seGuiRecordMagic;
    record.version = seGuiRecordVersion;
    record.hostData = hostData();
    return record;
}

std::int32_t ZINTREL_CALL BenchHost::answerRequest(void* record, std::int32_t opcode, std::int32_t index,
                                                   std::int32_t value, void* pointer, float number) noexcept {
    // The unsigned type of the same width keeps the bits: an address of 0x80000000 or above is
    // negative in the record and still comes back whole.
    const auto hostData = static_cast<std::uint32_t>(static_cast<SEGUIRecord*>(record)->hostData);
    auto& host = *reinterpret_cast<BenchHost*>(static_cast<std::uintptr_t>(hostData));
    switch (static_cast<GuiRequest>(opcode)) {
    case GuiRequest::getValue:
        return host.readValue(index, pointer);
    case GuiRequest::setValue:
        host.writeValue(index, value, number);
        return 0;
    case GuiRequest::getWideText:
        return host.readWideText(index, value, pointer);
    default:
        return 0;
    }
}

std::int32_t BenchHost::readValue(std::int32_t pin, void* buffer) const noexcept {
    if (buffer == nullptr) {
        return 0;
    }
    if (pin == animationPositionPin) {
        std::memcpy(buffer, &animationPosition, sizeof animationPosition);
    } else if (pin == listPin) {
        std::memcpy(buffer, &listSelection, sizeof listSelection);
    } else {
        // An unknown pin reads as zero bits, so the caller's four bytes are set for whatever pin
        // it names.
        std::memset(buffer, 0, sizeof(std::int32_t));
    }
    return 0;
}

void BenchHost::writeValue(std::int32_t pin, std::int32_t value, float number) noexcept {
    // Counted before the pin is looked at, so a write to an unknown pin counts although it stores
    // nothing.
    ++writeCount;
    if (pin == animationPositionPin) {
        animationPosition = number;
    } else if (pin == listPin) {
        listSelection = value;
    }
}

// First call (no buffer): the length in characters, zero included. Second
// call: at most `count` characters, the last of them the zero. Only the List
// pin has a text; any other pin's text is empty.
std::int32_t BenchHost::readWideText(std::int32_t pin, std::int32_t count, void* buffer) const noexcept {
    const std::size_t length = pin == listPin ? text.size() : 0;
    if (buffer == nullptr) {
        return static_cast<std::int32_t>(length + 1);
    }
    if (count <= 0) {
        return 0;
    }
    // One place is kept for the zero, and count is at least 1 here, so the subtraction cannot
    // wrap. With 10 characters of text and a count of 4, three are copied and the zero goes to
    // index 3.
    const std::size_t copied = std::min(length, static_cast<std::size_t>(count) - 1);
    auto* characters = static_cast<char16_t*>(buffer);
    std::memcpy(characters, text.data(), copied * sizeof(char16_t));
    characters[copied] = u'\0';
    return 0;
}

} // namespace zintrel::bench
