#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace zintrel {

// Walks the items of a list specification as ListSpecIterator does, item for
// item, but over the caller's characters, such as the HostWideText a pin's
// text is read into: it copies nothing, allocates nothing and throws nothing,
// so it goes on when memory has run out. The characters must stay alive and
// unchanged while the view walks them.
//
// An item's label is a view too: into the caller's characters in list form,
// into the view's own room for the decimal text in range form. Either is
// valid until the view steps again (or, for a list label, as long as the
// characters).
class ListSpecView {
public:
    struct Item {
        // The item's place among the items, 0 for the first; -1 at the end,
        // and then `value` and `label` describe no item.
        std::int32_t index = -1;
        // The number after "=", one more than the previous item's value, or,
        // in a range, the integer itself.
        std::int32_t value = 0;
        // List form: the label, trimmed of spaces. Range form: the value in
        // decimal.
        std::u16string_view label;
    };

    explicit ListSpecView(std::u16string_view specText) noexcept;
    // The view names its own room for range labels: a copy would name the
    // original's.
    ListSpecView(const ListSpecView&) = delete;
    ListSpecView& operator=(const ListSpecView&) = delete;

    // The number of items, as ListSpecIterator::itemCount counts them.
    std::int32_t itemCount() const noexcept;

    // Restarts at the first item, or at the end when the text has none. Must
    // be called before next, atEnd or current are used.
    void first() noexcept;
    // Moves to the following item, or to the end; at the end it stays there.
    void next() noexcept;
    bool atEnd() const noexcept { return item.index == -1; }
    const Item& current() const noexcept { return item; }

    // Moves to the first item whose value (index) is the given one and answers
    // true, or answers false and leaves the view at its end.
    bool seekValue(std::int32_t value) noexcept;
    bool seekIndex(std::int32_t index) noexcept;
    // Whether an item has the value: a range by its arithmetic, a list by a
    // search. The cursor is left unset: call first before next, atEnd or
    // current.
    bool hasValue(std::int32_t value) noexcept;
    // The value itself if an item has it; else the first item's value; else
    // (a list without items) 0.
    std::int32_t valueOrFirst(std::int32_t value) noexcept;

private:
    void placeRangeItem(std::int64_t candidateValue, std::int64_t candidateIndex) noexcept;
    std::int64_t rangeSteps() const noexcept;
    void stepList(std::int64_t candidateValue, std::int64_t candidateIndex) noexcept;

    // The caller's characters.
    std::u16string_view spec;
    Item item;
    bool isRange = false;
    // Range form: the first and last value. List form: `start` is the
    // character at which the next item's piece begins.
    std::int32_t start = 0;
    std::int32_t end = 0;
    // Range form: the current value in decimal, which `item.label` views.
    std::array<char16_t, 12> decimal{};
};

} // namespace zintrel
