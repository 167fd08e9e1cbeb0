/*
 * Builds the List pin texts that the benchmarks run on, each with its names and the number of
 * items it describes. List texts are strung together from numbered labels, either to a count of
 * items or to an exact length, and range texts are short specs whose item count follows from their
 * bounds. The results depend on nothing but the arguments and constants, so repeated runs measure
 * the same texts.
 */
#include "bench/BenchTexts.h"

#include <algorithm>

namespace zintrel::bench {

namespace {

// Widens char by char, which keeps the characters only for ASCII, all that the labels and specs
// here contain.
std::u16string widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string itemLabel(std::int32_t index) { return widened("item" + std::to_string(index)); }

} // namespace

std::u16string listFormText(std::int32_t items) {
    std::u16string text;
    for (std::int32_t index = 0; index < items; ++index) {
        if (index > 0) {
            text += u',';
        }
        text += itemLabel(index);
    }
    return text;
}

// Whole labels are added until the text is long enough, then the excess is cut, which may split a
// label: 10 characters give "item0,item".
std::u16string listFormTextOfLength(std::size_t characters) {
    std::u16string text;
    for (std::int32_t index = 0; text.size() < characters; ++index) {
        text += itemLabel(index);
        text += u',';
    }
    text.resize(characters);
    return text;
}

std::vector<BenchText> pinChangeTexts() {
    std::vector<BenchText> texts;
    for (const std::int32_t items : {4, 26, 1000, 100000}) {
        texts.push_back({"list" + std::to_string(items), std::to_string(items) + " items", listFormText(items), items});
    }
    // 1 MiB of text: 524 288 characters of 16 bits.
    std::u16string mebibyte = listFormTextOfLength(mebibyteCharacters);
    // Commas plus one, so a label cut short, or an empty piece after a last comma, counts as an
    // item. The count must come before the text is moved away below.
    const auto mebibyteItems = static_cast<std::int32_t>(std::count(mebibyte.begin(), mebibyte.end(), u',') + 1);
    texts.push_back({"list1MiB", "1 MiB list text", std::move(mebibyte), mebibyteItems});
    texts.push_back({"range25", "\"range 0,25\"", u"range 0,25", 26});
    texts.push_back({"range2e9", "\"range 0,2000000000\"", u"range 0,2000000000", 2000000001});
    return texts;
}

std::vector<BenchText> growthTextsByLength() {
    std::vector<BenchText> texts;
    for (std::size_t characters = 10; characters <= 1000000; characters *= 10) {
        std::u16string text = listFormTextOfLength(characters);
        const auto items = static_cast<std::int32_t>(std::count(text.begin(), text.end(), u',') + 1);
        texts.push_back({"length" + std::to_string(characters), std::to_string(characters) + " characters",
                         std::move(text), items});
    }
    return texts;
}

std::vector<BenchText> growthTextsByExtent() {
    std::vector<BenchText> texts;
    for (const std::int32_t last : {10, 1000, 100000, 10000000, 2000000000}) {
        const std::string spec = "range 0," + std::to_string(last);
        // Both bounds belong to the range, hence last + 1; the largest, 2000000001, still fits 32
        // bits.
        texts.push_back({"extent" + std::to_string(last), "\"" + spec + "\"", widened(spec), last + 1});
    }
    return texts;
}

} // namespace zintrel::bench
