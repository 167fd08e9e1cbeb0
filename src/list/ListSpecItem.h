#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstdint>
#include <string>

namespace zintrel {

// One item of a list specification, and the cursor of a ListSpecIterator.
struct ListSpecItem {
    // The item's place among the items, 0 for the first; -1 when the iterator
    // is at its end (or has not been started), and then `value` and `text`
    // describe no item.
    std::int32_t index = -1;
    // The item's value: the number after "=", one more than the previous
    // item's value, or, in a range, the integer itself.
    std::int32_t value = 0;
    // List form: the item's label, trimmed of spaces. Range form: the value in
    // decimal.
    std::u16string text;
};

} // namespace zintrel
