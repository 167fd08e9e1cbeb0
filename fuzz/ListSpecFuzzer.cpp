// Fuzz target: list specification texts. The walk always ends and, in list
// form, never yields more items than itemCount; itemCount agrees with a count
// of its own (commas, or the range's two numbers); indices run 0, 1, 2, ...;
// seekIndex finds every index the walk yielded, on the same item; seekValue
// stops on the first item with each value; the two free functions agree with
// the walk. Besides, the number parser agrees with the C library's strtol on
// ASCII text (whose white space, in the C locale, is exactly the six
// characters the parser skips), both clamped to the 32-bit range.

#include "FuzzCheck.h"

#include "list/ListSpecIterator.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zintrel;
using zintrel::fuzz::check;

// The walk of a range can run to 2^32 items; it is followed this far, and the
// seeks are checked on a sample.
constexpr std::int64_t longestWalk = 5000;
constexpr std::size_t seekSamples = 48;

constexpr std::u16string_view textAlphabet = u"0123456789,,,,=== -+\t\n\v\f\rabR\u00A0\u3000";

struct WalkedItem {
    std::int32_t index;
    std::int32_t value;
    std::u16string text;
};

std::u16string textFrom(FuzzedDataProvider& input) {
    std::u16string text;
    if (input.ConsumeIntegralInRange(0, 2) == 0) {
        text = u"range";
        if (input.ConsumeBool()) {
            text += static_cast<char16_t>(input.ConsumeIntegral<std::uint8_t>());
        }
    }
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    while (text.size() < length && input.remaining_bytes() > 0) {
        const auto byte = input.ConsumeIntegral<std::uint8_t>();
        text += byte < 240 ? textAlphabet[byte % textAlphabet.size()]
                           : static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
    }
    return text;
}

std::int32_t clampedStrtol(const std::string& ascii) {
    errno = 0;
    const long number = std::strtol(ascii.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

void checkParseNumber(FuzzedDataProvider& input) {
    std::string ascii;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    constexpr std::string_view numberAlphabet = "0123456789 \t\n\v\f\r+-x";
    while (ascii.size() < length && input.remaining_bytes() > 0) {
        const auto byte = input.ConsumeIntegral<std::uint8_t>();
        // Mostly characters a number is made of; any other ASCII character but
        // the zero otherwise, which would end strtol's text early.
        char c = byte < 200 ? numberAlphabet[byte % numberAlphabet.size()] : static_cast<char>(byte & 0x7F);
        ascii += c == '\0' ? '0' : c;
    }
    const std::u16string wide(ascii.begin(), ascii.end());
    check(ListSpecIterator::parseNumber(wide) == clampedStrtol(ascii), "parseNumber agrees with strtol");
}

// itemCount by a rule of its own: commas plus one in list form; in range form
// the distance between the number at the body's start and the number after
// its first comma, plus one, at most 2147483647.
std::int64_t expectedCount(const std::u16string& text) {
    if (text.size() >= 5 && text.compare(0, 5, u"range") == 0) {
        const std::u16string body = text.size() > 6 ? text.substr(6) : std::u16string();
        const std::size_t comma = body.find(u',');
        const std::int64_t first = ListSpecIterator::parseNumber(body);
        if (comma == std::u16string::npos) {
            return -1; // the last value of such a body is the implementer's choice
        }
        const std::int64_t last = ListSpecIterator::parseNumber(std::u16string_view(body).substr(comma + 1));
        return std::min<std::int64_t>(std::llabs(last - first) + 1, INT32_MAX);
    }
    return std::min<std::int64_t>(std::count(text.begin(), text.end(), u',') + 1, INT32_MAX);
}

std::vector<WalkedItem> walk(ListSpecIterator& list, bool& ended) {
    std::vector<WalkedItem> items;
    list.first();
    while (!list.atEnd() && static_cast<std::int64_t>(items.size()) < longestWalk) {
        const ListSpecItem& item = list.current();
        items.push_back({item.index, item.value, item.text});
        list.next();
    }
    ended = list.atEnd();
    if (ended) {
        list.next();
        check(list.atEnd(), "a step past the end stays at the end");
    }
    return items;
}

std::vector<std::size_t> samplePositions(std::size_t count) {
    std::vector<std::size_t> positions;
    if (count <= seekSamples) {
        for (std::size_t i = 0; i < count; ++i) positions.push_back(i);
        return positions;
    }
    for (std::size_t i = 0; i < seekSamples; ++i) positions.push_back(i * (count - 1) / (seekSamples - 1));
    return positions;
}

void checkSeeks(const std::u16string& text, ListSpecIterator& list, const std::vector<WalkedItem>& items) {
    for (std::size_t position : samplePositions(items.size())) {
        const WalkedItem& item = items[position];
        check(list.seekIndex(item.index), "seekIndex finds every index the walk yielded");
        check(list.current().value == item.value && list.current().text == item.text,
              "seekIndex lands on the item the walk yielded there");

        check(list.seekValue(item.value), "seekValue finds every value the walk yielded");
        const auto firstWithValue = std::find_if(items.begin(), items.end(),
                                                 [&](const WalkedItem& other) { return other.value == item.value; });
        check(list.current().index == firstWithValue->index, "seekValue stops on the first item with the value");
        check(listHasValue(text, item.value), "listHasValue sees every value the walk yielded");
        check(listValueOrFirst(text, item.value) == item.value, "listValueOrFirst keeps a value the list has");
    }
}

void checkList(const std::u16string& text) {
    ListSpecIterator list(text);
    const std::int32_t count = list.itemCount();
    const std::int64_t expected = expectedCount(text);
    if (expected >= 0) {
        check(count == expected, "itemCount: commas plus one, or the range's span plus one");
    }
    const bool isRange = text.size() >= 5 && text.compare(0, 5, u"range") == 0;
    bool ended = false;
    const std::vector<WalkedItem> items = walk(list, ended);
    check(ended || (isRange && static_cast<std::int64_t>(items.size()) == longestWalk), "the walk ends");
    check(static_cast<std::int64_t>(items.size()) <= count, "the walk yields no more items than itemCount");
    if (!isRange) {
        check(ended, "a list walk ends");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        check(items[i].index == static_cast<std::int32_t>(i), "indices run 0, 1, 2, ...");
    }
    if (ended) {
        check(!list.seekIndex(static_cast<std::int32_t>(items.size())), "no item past the last index");
        check(list.atEnd(), "a failed seek leaves the iterator at its end");
    }
    checkSeeks(text, list, items);
    if (items.empty()) {
        check(listValueOrFirst(text, 12345) == 0, "a list without items gives 0");
    } else if (ended && std::none_of(items.begin(), items.end(), [](const WalkedItem& item) { return item.value == 12345; })) {
        check(!listHasValue(text, 12345), "listHasValue: no item has the value");
        check(listValueOrFirst(text, 12345) == items.front().value, "listValueOrFirst falls back to the first value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    checkParseNumber(input);
    checkList(textFrom(input));
    return 0;
}
