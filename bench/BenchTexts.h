#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::bench {

// A List pin text that a benchmark runs on, with the number of items the text
// describes (the N of the mapping).
struct BenchText {
    std::string name;  // short name used in benchmark names, e.g. "list26"
    std::string label; // what the summary table calls it, e.g. "26 items"
    std::u16string text;
    std::int32_t items;
};

// A list-form text of `items` labels "item0,item1,...".
std::u16string listFormText(std::int32_t items);

// A list-form text of exactly `characters` characters, labels and ","
// repeating as in listFormText.
std::u16string listFormTextOfLength(std::size_t characters);

// 1 MiB of list text: 524 288 characters of 16 bits.
inline constexpr std::size_t mebibyteCharacters = 1024 * 1024 / sizeof(char16_t);

// The texts of the pin-change benchmarks: lists of 4, 26, 1 000 and 100 000
// items, a list text of 1 MiB, and the ranges "range 0,25" and "range 0,2000000000".
std::vector<BenchText> pinChangeTexts();

// List-form texts of 10, 100, ... 1 000 000 characters, and ranges from
// "range 0,10" to "range 0,2000000000", for the growth tables.
std::vector<BenchText> growthTextsByLength();
std::vector<BenchText> growthTextsByExtent();

} // namespace zintrel::bench
