#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

    // Reads the host's wide text within the call, with the same two requests
    // as `getWideText` and without throwing: `reader` is called once with the
    // characters up to the first zero (all of them when the host wrote none),
    // which live only until it returns. Answers false, without the second
    // request and without calling `reader`, when no buffer for the host's
    // count can be had: a negative count, one too large for any buffer, or
    // an allocation the heap refuses. Texts of up to `stackTextRoom`
    // characters are read on the stack; longer ones in a zeroed heap block
    // released before the call returns. What `reader` throws passes through.
    template <typename Reader>
    bool readWideText(Reader&& reader) const {
        return readWideText(&zeroFreeLength, std::forward<Reader>(reader));
    }
    // The same, with the text's end found by `findEnd` as for `getWideText`,
    // except that for a count of at most `stackTextRoom` the buffer it is
    // handed holds more than the count's characters: zeros follow them up to
    // `paddedWideRoom(count)`, so `findEnd` may read whole blocks up to the
    // block that holds the count's end. A longer text's buffer holds the
    // count's characters and nothing more.
    template <typename FindEnd, typename Reader>
    bool readWideText(FindEnd&& findEnd, Reader&& reader) const {
        return withWideBuffer([&findEnd, &reader](const char16_t* characters, std::size_t room) {
            const std::size_t length = std::min(static_cast<std::size_t>(findEnd(characters, room)), room);
            reader(std::u16string_view(characters, length));
        });
    }

    // The longest count `readWideText` reads on the stack: a list text of a
    // thousand short labels fits, in 16 KiB.
    static constexpr std::size_t stackTextRoom = 8192;
    // The buffer `readWideText` hands `findEnd` for a text on the stack holds
    // whole blocks of this many characters.
    static constexpr std::size_t wideTextBlock = 16;
    // The characters of that buffer for a count: the count and at least one
    // zero, in whole blocks.
    static constexpr std::size_t paddedWideRoom(std::size_t count) noexcept {
        return (count / wideTextBlock + 1) * wideTextBlock;
    }

    // The characters before the first zero among `count`, all of them when
    // none is zero; reads nothing at or past `characters + count`.
    static std::size_t zeroFreeLength(const char16_t* characters, std::size_t count) noexcept;

private:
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

    // The request 14 buffer: the host writes the pin's 32-bit value into it.
    std::uint32_t readValueBits() const;
    // The first request 17. The index and owner are read once, before it:
    // this may be the shared reference, which a change the host reports from
    // inside that request repoints.
    WideTextQuery queryWideText() const;
    // The characters of a buffer for `count`, or none when no buffer of at
    // most `mostCharacters` holds it (every negative count).
    static std::optional<std::size_t> wideBufferCharacters(std::int32_t count, std::size_t mostCharacters) noexcept;
    // The second request 17: the host writes at most the count's characters
    // into `buffer`, which the caller has zeroed, so that characters a faulty
    // host leaves unwritten read as the end of the text.
    static void fillWideText(const WideTextQuery& query, char16_t* buffer);
    // Zeros the first `characters` of `buffer`, a whole number of blocks of
    // `wideTextBlock`.
    static void zeroBlocks(char16_t* buffer, std::size_t characters) noexcept;
    // Both requests 17, into a buffer of this call's own, whose characters
    // `use` is handed as the host left them; false when none could be had.
    template <typename Use>
    bool withWideBuffer(Use&& use) const;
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

template <typename Use>
bool GuiPinRef::withWideBuffer(Use&& use) const {
    const WideTextQuery query = queryWideText();
    // A count the stack holds is told by one unsigned comparison: a negative
    // count, read as unsigned, lies far above it.
    const std::size_t stackCharacters = static_cast<std::uint32_t>(query.count);
    if (stackCharacters <= stackTextRoom) {
        // Left uninitialised past the padded room: only the count's
        // characters are the host's to write, and they and the padding are
        // all that is zeroed.
        alignas(16) std::array<char16_t, paddedWideRoom(stackTextRoom)> room;
        zeroBlocks(room.data(), paddedWideRoom(stackCharacters));
        fillWideText(query, room.data());
        use(static_cast<const char16_t*>(room.data()), stackCharacters);
        return true;
    }
    // A buffer beyond half the address space is never granted, so it is not
    // asked for: such a count fails here, before the allocator.
    constexpr std::size_t mostCharacters = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(char16_t);
    const std::optional<std::size_t> characters = wideBufferCharacters(query.count, mostCharacters);
    if (!characters) {
        return false;
    }
    // calloc hands zeroed memory without a second pass where it maps fresh
    // pages, and reports failure rather than throwing.
    const std::unique_ptr<char16_t, FreeBlock> block(
        static_cast<char16_t*>(std::calloc(*characters, sizeof(char16_t))));
    if (!block) {
        return false;
    }
    fillWideText(query, block.get());
    use(static_cast<const char16_t*>(block.get()), *characters);
    return true;
}

} // namespace zintrel
