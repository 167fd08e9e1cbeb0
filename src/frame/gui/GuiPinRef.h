#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zintrel {

class SEGUI_base;

// Names one pin of one GUI-side instance. It holds no pin value: every read
// asks the host anew through the owner, every write goes to the host at once.
// It does not check the index; whether such a pin exists is the host's affair.
//
// Each operation sends its request through the owner's `callHost` with the
// reference's index; the owner must be alive.
class GuiPinRef {
public:
    constexpr GuiPinRef() noexcept = default;
    constexpr GuiPinRef(std::int32_t index, SEGUI_base* owner) noexcept : index(index), owner(owner) {}

    std::int32_t getIndex() const noexcept { return index; }
    SEGUI_base* getOwner() const noexcept { return owner; }
    void set(std::int32_t newIndex, SEGUI_base* newOwner) noexcept {
        index = newIndex;
        owner = newOwner;
    }

    // Hands the host the zero-terminated text for the duration of the call;
    // the host keeps a copy if it needs one.
    void setText(const std::string& text) const;
    // A copy of the host's 8-bit text, which stays the host's. A null answer
    // reads as the empty text.
    std::string getText() const;
    // The pin's four value bytes as the host writes them, with no conversion:
    // `getInt` on a float pin yields the float's bit pattern.
    std::int32_t getInt() const;
    float getFloat() const;
    // One request for both: the integer travels as the value, the float as
    // the float; the host takes the one that fits the pin. The host may report
    // the change back at once, before the call returns.
    void setInt(std::int32_t value) const;
    void setFloat(float value) const;
    // Asks the host for the text's length, then lets it write that many 16-bit
    // characters into a zero-filled buffer of ours, and returns them up to the
    // first zero. The index and owner are taken once, before the first
    // request: the host may report a change from inside it, which repoints
    // the reference `getPin` hands out. Throws std::bad_alloc, without sending
    // the second request, when the buffer cannot be had, which is always the
    // case for a negative length.
    std::u16string getWideText() const;
    // The same, with the text's end found by `findEnd`, which is called once
    // with the buffer's characters and their number, the count the host gave,
    // after the host has written them. It answers how many characters come
    // before the end and reads nothing at or past the last of them. A caller
    // that must pass over the text anyway learns what it needs on that pass.
    template <typename FindEnd>
    std::u16string getWideText(FindEnd&& findEnd) const {
        std::u16string text = receiveWideText();
        const std::u16string& written = text;
        keepUpTo(text, findEnd(written.data(), written.size()));
        return text;
    }

private:
    // The request 14 buffer: the host writes the pin's 32-bit value into it.
    std::uint32_t readValueBits() const;
    // Both requests 17: the count's characters as the host left them.
    std::u16string receiveWideText() const;
    // Cuts the received characters to the text's `length`. When the host wrote
    // less than it announced, the text moves to a string of its own size, so
    // that the surplus is released before the text is handed on.
    static void keepUpTo(std::u16string& received, std::size_t length);

    // The pin's index as the host counts the instance's pins.
    std::int32_t index = 0;
    // The instance through whose callHost every request of this reference goes.
    SEGUI_base* owner = nullptr;
};

} // namespace zintrel
