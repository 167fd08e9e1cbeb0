#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include "frame/gui/HostWideText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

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

    // The forms of the text operations that allocate nothing and throw
    // nothing, for code that must go on when memory has run out.
    //
    // Hands the host `text`, which must be zero-terminated, for the duration
    // of the call, as it is: no copy is made.
    void setText(const char* text) const noexcept;
    // Hands the host the `length` characters at `text`, which need no zero of
    // their own: they are copied, with a zero after them, into a buffer of
    // this call's, on the stack up to `stackNarrowTextRoom` characters and
    // from the C heap past that, released before the call returns. Answers
    // false, without the request, when no heap buffer can be had.
    bool setText(const char* text, std::size_t length) const noexcept;
    // Copies the host's 8-bit text, with its zero, into `buffer` and answers
    // its length, the characters before the zero. Answers nothing, and leaves
    // the buffer holding the empty text (when it has room for its zero), when
    // the text and its zero do not fit. A null answer reads as the empty text.
    std::optional<std::size_t> readText(std::span<char> buffer) const noexcept;
    // The pin's four value bytes as the host writes them, with no conversion:
    // `getInt` on a float pin yields the float's bit pattern.
    std::int32_t getInt() const;
    float getFloat() const;
    // One request for both: the integer travels as the value, the float as
    // the float; the host takes the one that fits the pin. The host may report
    // the change back at once, before the call returns.
    void setInt(std::int32_t value) const;
    void setFloat(float value) const;
    // Reads the pin's wide text within the call, without throwing, and
    // without the heap for a count of up to `stackTextRoom` characters (the
    // zero included): asks the host for the text's length, lets it write that
    // many 16-bit characters into a buffer of this call's own that was zeroed
    // first, and calls `reader` once with them, as a HostWideText that lives
    // only until `reader` returns. Zeroed first, the buffer never answers with
    // what its memory held before, whatever the host leaves unwritten. A
    // longer text is read into a zeroed heap block, released before the call
    // returns. Answers false, without the second request and without calling
    // `reader`, when no buffer for the host's count can be had: a negative
    // count, one too large for any buffer, or a heap that refuses.
    //
    // The index and owner are taken once, before the first request: the host
    // may report a change from inside it, which repoints the reference
    // `getPin` hands out. It throws nothing of its own: only what `reader`
    // throws, or the host's request function, leaves the call.
    template <typename Reader>
    bool readWideText(Reader&& reader) const;
    // As readWideText, without zeroing the stack buffer first: a zero is
    // written after the count's characters, and the reader gets the count's
    // characters as the host left them. An honest host writes its text and
    // its zero within the count, and nothing changes for it; a host that
    // writes fewer characters than it announced, and no zero, leaves the rest
    // reading as what the memory held before, not as zeros. Nothing is read
    // outside the buffer: the characters end at the count, and the zero
    // after them ends any reader that looks for one. For a reader that bounds
    // itself by the count, as the list pass does, and would rather not pay
    // for clearing what the host is about to write: at a thousand list items
    // that clearing is about a quarter of a pin change. A text past the
    // stack's room is read into a heap block that is not cleared either,
    // from malloc, ended by a zero after the count as well.
    template <typename Reader>
    bool readWideTextAsWritten(Reader&& reader) const;
    // A copy of the text readWideText reads. Throws std::bad_alloc when
    // readWideText answers false (without the second request, as it does) or
    // the copy cannot be made.
    std::u16string getWideText() const;

    // The longest count readWideText reads on the stack: a list text of a
    // thousand short labels fits, in 16 KiB.
    static constexpr std::size_t stackTextRoom = 8192;
    // The longest text, its zero included, that setText(text, length) copies
    // on the stack.
    static constexpr std::size_t stackNarrowTextRoom = 1024;

private:
    // Whether the stack buffer is zeroed before the host writes
    // (readWideText) or only ended by a zero after the count
    // (readWideTextAsWritten).
    enum class StackBuffer { zeroed, endedAfterCount };
    template <StackBuffer stackBuffer, typename Reader>
    bool readWideTextInto(Reader&& reader) const;

    // What the first request 17 learned, with the pin and the instance it
    // asked: the second must go to them, whatever the host repointed meanwhile.
    struct WideTextQuery {
        std::int32_t pinIndex;
        SEGUI_base* pinOwner;
        std::int32_t count;
    };
    struct FreeBlock {
        void operator()(char16_t* block) const noexcept { std::free(block); }
    };
    struct FreeText {
        void operator()(char* text) const noexcept { std::free(text); }
    };

    // The request 14 buffer: the host writes the pin's 32-bit value into it.
    std::uint32_t readValueBits() const;
    // The first request 17. The index and owner are read once, before it:
    // this may be the shared reference, which a change the host reports from
    // inside that request repoints.
    WideTextQuery queryWideText() const;
    // The characters of a heap buffer for `count`, or none when no buffer
    // holds it (every negative count, and any past half the address space).
    static std::optional<std::size_t> heapBufferCharacters(std::int32_t count) noexcept;
    // Zeros at least the first `count` characters of the stack buffer `buffer`.
    static void zeroWideText(char16_t* buffer, std::size_t count) noexcept;
    // The second request 17: the host writes at most the count's characters
    // into `buffer`, which the caller has zeroed, so that characters a faulty
    // host leaves unwritten read as the end of the text.
    static void fillWideText(const WideTextQuery& query, char16_t* buffer);

    // The pin's index as the host counts the instance's pins.
    std::int32_t index = 0;
    // The instance through whose callHost every request of this reference goes.
    SEGUI_base* owner = nullptr;
};

template <typename Reader>
bool GuiPinRef::readWideText(Reader&& reader) const {
    return readWideTextInto<StackBuffer::zeroed>(std::forward<Reader>(reader));
}

template <typename Reader>
bool GuiPinRef::readWideTextAsWritten(Reader&& reader) const {
    return readWideTextInto<StackBuffer::endedAfterCount>(std::forward<Reader>(reader));
}

template <GuiPinRef::StackBuffer stackBuffer, typename Reader>
bool GuiPinRef::readWideTextInto(Reader&& reader) const {
    const WideTextQuery query = queryWideText();
    // A count the stack holds is told by one unsigned comparison: a negative
    // count, read as unsigned, lies far above it.
    const std::size_t stackCharacters = static_cast<std::uint32_t>(query.count);
    if (stackCharacters <= stackTextRoom) {
        // Left uninitialised past the count: only the count's characters are
        // the host's to write, and only they are zeroed, or none of them and
        // only the zero after them written. Aligned, so that a pass over the
        // text in 16-byte blocks never splits one across cache lines; one
        // character more than the room, for that zero.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): left uninitialised on purpose, as said above.
        alignas(16) std::array<char16_t, stackTextRoom + 1> room;
        if constexpr (stackBuffer == StackBuffer::zeroed) {
            zeroWideText(room.data(), stackCharacters);
        } else {
            room[stackCharacters] = u'\0';
        }
        fillWideText(query, room.data());
        reader(static_cast<const HostWideText&>(HostWideText(room.data(), stackCharacters)));
        return true;
    }
    const std::optional<std::size_t> characters = heapBufferCharacters(query.count);
    if (!characters) {
        return false;
    }
    // calloc and malloc report failure rather than throwing. calloc hands
    // the memory zeroed: where it maps fresh pages, without a pass of its
    // own, but a block it reuses it clears. The block that is only ended by
    // a zero after the count is taken from malloc, one character longer and
    // 15 bytes more, so that its characters start on a 16-byte boundary on
    // every target (the Windows runtime's blocks are aligned to 8 only) and
    // the pass reads them with aligned loads, as it reads the stack buffer
    // (heapBufferCharacters keeps the count's bytes within half the address
    // space, so the size cannot wrap).
    constexpr std::size_t alignment = 16;
    std::unique_ptr<char16_t, FreeBlock> block;
    char16_t* buffer = nullptr;
    if constexpr (stackBuffer == StackBuffer::zeroed) {
        block.reset(static_cast<char16_t*>(std::calloc(*characters, sizeof(char16_t))));
        buffer = block.get();
    } else {
        block.reset(static_cast<char16_t*>(std::malloc((*characters + 1) * sizeof(char16_t) + alignment - 1)));
        const auto start = (reinterpret_cast<std::uintptr_t>(block.get()) + alignment - 1) & ~(alignment - 1);
        buffer = std::assume_aligned<alignment>(reinterpret_cast<char16_t*>(start));
    }
    if (!block) {
        return false;
    }
    if constexpr (stackBuffer == StackBuffer::endedAfterCount) {
        buffer[*characters] = u'\0';
    }
    fillWideText(query, buffer);
    reader(static_cast<const HostWideText&>(HostWideText(buffer, *characters)));
    return true;
}

} // namespace zintrel
