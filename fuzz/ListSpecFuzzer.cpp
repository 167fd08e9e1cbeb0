// Fuzz target: list specification texts. The walk always ends and, in list
// form, never yields more items than itemCount; itemCount agrees with a count
// of its own (commas, or the range's two numbers); indices run 0, 1, 2, ...;
// seekIndex finds every index the walk yielded, on the same item; seekValue
// stops on the first item with each value. Labels and values are compared
// with a model of the two forms of its own, read straight from their
// description, and so are the answers of the two free functions, for the
// walked values and for values around and past the ends. Besides, the number
// parser agrees with the C library's strtol on ASCII text (whose white space,
// in the C locale, is exactly the six characters the parser skips), both
// clamped to the 32-bit range. Now and then a text is more than a million
// characters long, through many runs of the comma counter's byte lanes:
// its count is checked in full, and its walk as far as a range's, but on one
// long text in 16 to its end; both choices are made by the input's hash, as
// each such text costs milliseconds and its full walk a few hundred.

#include "FuzzCheck.h"
#include "InputSample.h"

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
using zintrel::fuzz::InputSample;

// The walk of a range can run to 2^32 items; it is followed this far, and the
// seeks are checked on a sample. So is a long text's, but where it is sampled.
constexpr std::int64_t longestWalk = 5000;
constexpr std::int64_t wholeWalk = INT64_MAX;
constexpr std::size_t seekSamples = 48;
// Each free function's answer copies the text: on a long one, fewer are asked.
constexpr std::size_t longTextSamples = 8;
// A list walk this long is checked against the count and the model only.
constexpr std::size_t veryLongWalk = 10000;

constexpr std::u16string_view textAlphabet = u"0123456789,,,,=== -+\t\n\v\f\rabR\u00A0\u3000";

// The comma counter tallies commas in byte lanes and adds them up after at
// most 63 steps of 64 characters; a long text is past a million characters,
// so its lanes are added up hundreds of times and its count passes what any
// 16-bit sum could hold.
constexpr std::size_t laneLimit = 16 * 65535;
// Two bytes of this value pick a long text, in one input of 64 that may have
// one; one long text in 16 is walked to its end.
constexpr std::uint8_t longTextForm = 0xA5;
constexpr std::uint32_t longTextInputs = 64;
constexpr std::uint32_t longTextChoice = 1;
constexpr std::uint32_t wholeLongWalks = 16;
constexpr std::uint32_t wholeLongWalkChoice = 2;

struct WalkedItem {
    std::int32_t index;
    std::int32_t value;
    std::u16string text;
    bool operator==(const WalkedItem&) const = default;
};

char16_t characterFrom(FuzzedDataProvider& input) {
    const auto byte = input.ConsumeIntegral<std::uint8_t>();
    return byte < 240 ? textAlphabet[byte % textAlphabet.size()]
                      : static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
}

// A short piece repeated to a length past a million characters.
std::u16string longTextFrom(FuzzedDataProvider& input) {
    std::u16string piece;
    const std::size_t pieceLength = input.ConsumeIntegralInRange<std::size_t>(1, 8);
    while (piece.size() < pieceLength) {
        piece += characterFrom(input);
    }
    const std::size_t length = laneLimit + input.ConsumeIntegralInRange<std::size_t>(1, 65536);
    // Doubled, then filled up: a few copies instead of one append a piece.
    std::u16string text;
    text.reserve(length);
    text = piece;
    while (2 * text.size() <= length) {
        text.append(text);
    }
    text.append(text, 0, length - text.size());
    return text;
}

struct ListText {
    std::u16string text;
    bool isLong = false;
};

ListText textFrom(FuzzedDataProvider& input, bool longTextAllowed) {
    const auto form = input.ConsumeIntegral<std::uint8_t>();
    if (form == longTextForm && input.ConsumeIntegral<std::uint8_t>() == longTextForm && longTextAllowed) {
        return {longTextFrom(input), true};
    }
    std::u16string text;
    if (form % 3 == 0) {
        text = u"range";
        if (input.ConsumeBool()) {
            text += static_cast<char16_t>(input.ConsumeIntegral<std::uint8_t>());
        }
    }
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    while (text.size() < length && input.remaining_bytes() > 0) {
        text += characterFrom(input);
    }
    return {text, false};
}

// `samples` positions spread evenly over `count`, the first and the last
// included; every position when there are no more.
std::vector<std::size_t> samplePositions(std::size_t count, std::size_t samples = seekSamples) {
    std::vector<std::size_t> positions;
    if (count <= samples) {
        for (std::size_t i = 0; i < count; ++i)
            positions.push_back(i);
        return positions;
    }
    for (std::size_t i = 0; i < samples; ++i)
        positions.push_back(i * (count - 1) / (samples - 1));
    return positions;
}

// --- A model of the two forms, independent of the iterator --------------------

bool startsWithRange(std::u16string_view text) { return text.substr(0, 5) == u"range"; }

// A number as the description reads it: white space, one sign, decimal
// digits, clamped to 32 bits; 0 without digits.
std::int32_t modelNumber(std::u16string_view text) {
    constexpr std::u16string_view space = u" \t\n\v\f\r";
    std::size_t at = 0;
    while (at < text.size() && space.find(text[at]) != std::u16string_view::npos)
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[at] - u'0'), std::int64_t{1} << 32);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}

std::u16string withoutOuterSpaces(std::u16string_view label) {
    const std::size_t from = label.find_first_not_of(u' ');
    if (from == std::u16string_view::npos)
        return {};
    return std::u16string(label.substr(from, label.find_last_not_of(u' ') - from + 1));
}

struct ListModel {
    bool isRange = false;
    // Range form: the first and last value (a body without "," ends where it
    // begins, the library's choice).
    std::int64_t first = 0;
    std::int64_t last = 0;
    // List form: every item, in order, up to the limit the model was read
    // with, and how many there are in all.
    std::vector<WalkedItem> items;
    std::int64_t pieces = 0;
    std::int64_t commas = 0;

    bool hasValue(std::int32_t value) const {
        if (isRange)
            return first <= value && value <= last;
        return std::any_of(items.begin(), items.end(), [&](const WalkedItem& item) { return item.value == value; });
    }
    std::int32_t valueOrFirst(std::int32_t value) const {
        if (hasValue(value))
            return value;
        if (isRange)
            return first <= last ? static_cast<std::int32_t>(first) : 0;
        return items.empty() ? 0 : items.front().value;
    }
};

// A list's items are read up to `itemLimit`, and only counted past it.
ListModel modelOf(std::u16string_view text, std::size_t itemLimit) {
    ListModel model;
    if (startsWithRange(text)) {
        model.isRange = true;
        const std::u16string_view body = text.size() > 6 ? text.substr(6) : std::u16string_view{};
        model.first = modelNumber(body);
        const std::size_t comma = body.find(u',');
        model.last = comma == std::u16string_view::npos ? model.first : modelNumber(body.substr(comma + 1));
        return model;
    }
    std::int64_t previous = -1;
    std::size_t pieceStart = 0;
    while (pieceStart < text.size()) {
        const std::size_t comma = text.find(u',', pieceStart);
        const std::size_t pieceEnd = comma == std::u16string_view::npos ? text.size() : comma;
        if (model.items.size() >= itemLimit) {
            // Past the limit only the pieces are counted: one per ",", and
            // one more unless the text ends with one.
            const std::u16string_view rest = text.substr(pieceStart);
            const std::int64_t commasLeft = std::count(rest.begin(), rest.end(), u',');
            model.commas += commasLeft;
            model.pieces += commasLeft + (text.back() == u',' ? 0 : 1);
            break;
        }
        ++model.pieces;
        model.commas += comma == std::u16string_view::npos ? 0 : 1;
        const std::u16string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);
        const std::size_t equals = piece.find(u'=');
        WalkedItem item{static_cast<std::int32_t>(model.items.size()), 0, {}};
        if (equals != std::u16string_view::npos && equals > 0) {
            item.value = modelNumber(piece.substr(equals + 1));
            item.text = withoutOuterSpaces(piece.substr(0, equals));
        } else {
            // One past the previous value; past 2147483647 it stays there.
            item.value = static_cast<std::int32_t>(std::min<std::int64_t>(previous + 1, INT32_MAX));
            item.text = withoutOuterSpaces(piece);
        }
        previous = item.value;
        model.items.push_back(std::move(item));
        // A "," that ends the text leaves an empty piece behind it, which is no item.
        pieceStart = pieceEnd + 1;
    }
    return model;
}

std::u16string decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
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
// the distance between the first and the last value, plus one, at most
// 2147483647.
std::int64_t expectedCount(const ListModel& model) {
    if (model.isRange) {
        return std::min<std::int64_t>(std::llabs(model.last - model.first) + 1, INT32_MAX);
    }
    return std::min<std::int64_t>(model.commas + 1, INT32_MAX);
}

// What a walk yielded: how many items, the first of them, and whether it
// reached the end.
struct Walk {
    std::vector<WalkedItem> items;
    std::int64_t length = 0;
    bool ended = false;
};

// The items of the walk are the model's: the range's values from the first
// up, each with its decimal text, as far as the walk was followed; the list's
// pieces with their labels and values, as far as the walk was followed and
// its items kept.
void checkAgainstModel(const ListModel& model, const Walk& walked, std::int64_t followed) {
    const std::vector<WalkedItem>& items = walked.items;
    if (model.isRange) {
        const std::int64_t span = model.first <= model.last ? model.last - model.first + 1 : 0;
        check(walked.length == std::min(span, longestWalk), "a range yields its values from the first to the last");
        check(walked.ended == (span <= longestWalk), "a range walk ends after its last value");
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::int64_t value = model.first + static_cast<std::int64_t>(i);
            check(items[i].value == value && items[i].text == decimal(value), "a range item is its value, in decimal");
        }
        return;
    }
    check(walked.length == std::min(model.pieces, followed) && walked.ended == (model.pieces <= followed),
          "a list yields one item per piece, a final empty one excepted");
    for (std::size_t i = 0; i < std::min(items.size(), model.items.size()); ++i) {
        check(items[i].value == model.items[i].value, "a list item's value is the model's");
        check(items[i].text == model.items[i].text, "a list item's label is the model's");
    }
}

// The free functions answer as the model does, for every walked value (on a
// sample) and for values around and past the ends.
void checkFreeFunctions(const std::u16string& text, const ListModel& model, const std::vector<WalkedItem>& items,
                        std::int32_t fuzzedValue, std::size_t samples) {
    std::vector<std::int64_t> probes = {INT32_MIN, -1, 0, 1, INT32_MAX, fuzzedValue};
    if (model.isRange) {
        probes.insert(probes.end(), {model.first - 1, model.first, model.last, model.last + 1});
    }
    for (std::size_t position : samplePositions(items.size(), samples)) {
        probes.push_back(items[position].value);
        probes.push_back(static_cast<std::int64_t>(items[position].value) + 1);
    }
    for (const std::int64_t probe : probes) {
        if (probe < INT32_MIN || probe > INT32_MAX)
            continue;
        const auto value = static_cast<std::int32_t>(probe);
        check(listHasValue(text, value) == model.hasValue(value), "listHasValue answers as the model does");
        check(listValueOrFirst(text, value) == model.valueOrFirst(value), "listValueOrFirst answers as the model does");
    }
}

// Follows the walk for at most `followed` items and keeps the first `kept`;
// the indices of all of them are checked as they come.
Walk walk(ListSpecIterator& list, std::int64_t followed, std::size_t kept) {
    Walk walked;
    list.first();
    for (; !list.atEnd() && walked.length < followed; ++walked.length) {
        const ListSpecItem& item = list.current();
        check(item.index == walked.length, "indices run 0, 1, 2, ...");
        if (walked.items.size() < kept) {
            walked.items.push_back({item.index, item.value, item.text});
        }
        list.next();
    }
    walked.ended = list.atEnd();
    if (walked.ended) {
        list.next();
        check(list.atEnd(), "a step past the end stays at the end");
    }
    return walked;
}

void checkSeeks(ListSpecIterator& list, const std::vector<WalkedItem>& items) {
    for (std::size_t position : samplePositions(items.size())) {
        const WalkedItem& item = items[position];
        check(list.seekIndex(item.index), "seekIndex finds every index the walk yielded");
        check(list.current().value == item.value && list.current().text == item.text,
              "seekIndex lands on the item the walk yielded there");

        check(list.seekValue(item.value), "seekValue finds every value the walk yielded");
        // The first item with the value is this one or one before it.
        const auto firstWithValue = std::find_if(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(position),
                                                 [&](const WalkedItem& other) { return other.value == item.value; });
        check(list.current().index == firstWithValue->index, "seekValue stops on the first item with the value");
    }
}

// A range walk is followed as far as longestWalk, and so is a long text's
// unless `wholeLongWalk`; a short list's, which its text bounds, to its end.
void checkList(const ListText& listText, std::int32_t fuzzedValue, bool wholeLongWalk) {
    const std::u16string& text = listText.text;
    ListSpecIterator list(text);
    const ListModel model = modelOf(text, static_cast<std::size_t>(longestWalk));
    const std::int32_t count = list.itemCount();
    check(count == expectedCount(model), "itemCount: commas plus one, or the range's span plus one");
    const bool isRange = model.isRange;
    const bool followedToTheEnd = !isRange && (!listText.isLong || wholeLongWalk);
    const std::int64_t followed = followedToTheEnd ? wholeWalk : longestWalk;
    const Walk walked = walk(list, followed, static_cast<std::size_t>(longestWalk));
    check(walked.ended || walked.length == followed, "the walk ends");
    check(walked.length <= count, "the walk yields no more items than itemCount");
    if (followedToTheEnd) {
        check(walked.ended, "a list walk ends");
    }
    // The seek walks the whole list once more: a long text's is left out.
    if (walked.ended && !listText.isLong) {
        check(!list.seekIndex(static_cast<std::int32_t>(walked.length)), "no item past the last index");
        check(list.atEnd(), "a failed seek leaves the iterator at its end");
    }
    checkAgainstModel(model, walked, followed);
    // Each seek and each answer of a free function walks the whole list
    // again; a very long one is left to the count and the model, and so is
    // a long text's walk that was not followed to its end.
    const bool everyItemKept = static_cast<std::int64_t>(walked.items.size()) == walked.length;
    if (walked.length <= static_cast<std::int64_t>(veryLongWalk) && everyItemKept && (isRange || walked.ended)) {
        checkSeeks(list, walked.items);
        checkFreeFunctions(text, model, walked.items, fuzzedValue, listText.isLong ? longTextSamples : seekSamples);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const InputSample sample(data, size);
    checkParseNumber(input);
    const ListText text = textFrom(input, sample.oneIn(longTextInputs, longTextChoice));
    checkList(text, input.ConsumeIntegral<std::int32_t>(), sample.oneIn(wholeLongWalks, wholeLongWalkChoice));
    return 0;
}
