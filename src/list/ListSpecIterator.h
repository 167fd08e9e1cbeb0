#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include "list/ListSpecItem.h"
#include "list/ListSpecView.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zintrel {

// Walks the items of a list specification, the text that an enumerated pin
// carries beside its integer value. The text has one of two forms, told apart
// once at construction:
//   range form  "range" + any one separator + "FIRST,LAST": the integers from
//               FIRST up to LAST, each labelled with its decimal text;
//   list form   every other text: pieces cut at ",", each "label" or
//               "label=value"; a label alone takes the previous value plus one
//               (0 for the first item).
// The iterator keeps its own copy of the text, walks it with a ListSpecView
// and keeps the current item with its label copied. Malformed text is never
// rejected; an allocation failure while copying text reaches the caller.
class ListSpecIterator {
public:
    explicit ListSpecIterator(std::u16string_view specText);
    // Takes over the caller's string, which saves a copy for a caller that no
    // longer needs it.
    explicit ListSpecIterator(std::u16string&& specText);
    // A zero-terminated text, such as a literal, which would otherwise match
    // both constructors above equally well.
    explicit ListSpecIterator(const char16_t* specText) : ListSpecIterator(std::u16string_view{specText}) {}

    ListSpecIterator(const ListSpecIterator&) = delete;
    ListSpecIterator& operator=(const ListSpecIterator&) = delete;

    // Number of items, read in one pass without building any item, clamped to
    // 2147483647. Leaves the cursor alone.
    std::int32_t itemCount() const noexcept;
    // The number of items, by the same rule, of the text that ends at the
    // first zero among `characters` (after the last of them when none is
    // zero), as a host hands its characters over: without copying them or
    // building an iterator, in one pass that finds the end and counts the
    // commas together.
    static std::int32_t countItemsUpToZero(std::u16string_view characters) noexcept;

    // Restarts: the cursor goes to the first item, or to the end when the text
    // has none. Must be called before next, atEnd or current are used.
    void first();
    // Moves to the following item, or to the end; at the end it stays there.
    void next();
    bool atEnd() const noexcept { return item.index == -1; }
    // The iterator's own item: its contents change with every first, next and
    // seek, and describe no item while atEnd() is true.
    const ListSpecItem& current() const noexcept { return item; }

    // Move to the first item in order whose value (index) is the given one and
    // answer true, or answer false and leave the iterator at its end.
    bool seekValue(std::int32_t value);
    bool seekIndex(std::int32_t index);

    // Whether an item has the value. A range answers by its arithmetic: it
    // holds every value from its first to its last, also where it has more
    // of them than seekValue steps through (2147483647). A list is searched
    // as seekValue does. The cursor is left unset: call first before next,
    // atEnd or current.
    bool hasValue(std::int32_t value);

    // Reads a number the way every number of a list specification is read:
    // skips leading space, tab, line feed, vertical tab, form feed and carriage
    // return, takes one optional "+" or "-", then reads digits up to the first
    // character that is not one; whatever follows is ignored. No digits read
    // as 0; a number beyond the signed 32-bit range reads as 2147483647 or
    // -2147483648. Digits are ASCII only ("0"-"9", and for bases above 10 the
    // ASCII letters); a base outside 2 to 36 reads every text as 0.
    // Kept out of line: a text has at most two numbers to read, and every
    // caller shares this one copy of the loop rather than carrying its own.
    [[gnu::noinline]] static std::int32_t parseNumber(std::u16string_view text, int base = 10) noexcept;

private:
    // The range form's first and last value, as its body gives them.
    struct RangeBounds {
        std::int32_t first;
        std::int32_t last;
    };
    // The form told from the first characters of `room`, before any pass:
    // "range" needs five of them, none a zero.
    static bool startsAsRange(const char16_t* characters, std::size_t room) noexcept;
    // The range's bounds, of the text that ends at the first zero among the
    // `room` characters, read where they stand: each number ends at the
    // first character that is no digit (a zero is none), and only the search
    // for the "," must stop at the zero too. The text's end is never looked
    // for.
    static RangeBounds readRangeBoundsUpToZero(const char16_t* characters, std::size_t room) noexcept;
    static std::int32_t rangeItemCount(RangeBounds bounds) noexcept;
    static std::int32_t listItemCount(std::int64_t commas) noexcept;

    void takeItem();

    // The iterator's own copy of the list specification text.
    std::u16string spec;
    // Walks `spec`; made after it.
    ListSpecView view;
    // The current item: the view's, with its label copied.
    ListSpecItem item;
};

// Whether an item of the list has the value.
bool listHasValue(std::u16string_view specText, std::int32_t value);

// The value itself if an item of the list has it; else the first item's
// value; else (a list without items) 0.
std::int32_t listValueOrFirst(std::u16string_view specText, std::int32_t value);

} // namespace zintrel
