// The kit's conversions between the host's 16-bit texts and UTF-8.

#include "host/kit/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace zintrel::host {
namespace {

// Every 16-bit text comes back as it went through the exact form, unpaired
// surrogates included: an argument or file name that holds one names the
// same units after the trip.
TEST(TextConversionTest, WideTextsSurviveTheTripThroughUtf8) {
    const std::u16string texts[] = {
        u"plain",
        u"w \u0141 \u65E5\u672C",
        u"\U0001F3B5 pair",
        std::u16string(1, char16_t{0xD800}),
        std::u16string{u'a', char16_t{0xDC00}, u'b'},
        std::u16string{char16_t{0xDBFF}, char16_t{0xDBFF}, char16_t{0xDFFF}}, // a lone high before a pair
        std::u16string{char16_t{0xDFFF}, char16_t{0xD800}},                   // the wrong order: two lone ones
    };
    for (const std::u16string& text : texts) {
        EXPECT_EQ(wideFromNarrow(narrowFromWideExactly(text)), text) << narrowFromWideExactly(text);
    }
    const std::u16string lone{u'a', char16_t{0xD800}};
    EXPECT_EQ(narrowFromWideExactly(lone), "a\xED\xA0\x80") << "its unit";
    EXPECT_EQ(narrowFromWide(lone), "a\xEF\xBF\xBD") << "shown as U+FFFD";
    EXPECT_EQ(narrowFromWideExactly(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5") << "a pair is one character";
    EXPECT_EQ(narrowFromWide(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
}

TEST(TextConversionTest, TheFirstByteThatIsNotUtf8IsFound) {
    const struct {
        std::string text;
        std::size_t offset;
    } cases[] = {
        {"", std::string::npos}, {"a,\xC3\xA9,\xE5\xA0\xB1,\xF0\x9F\x8E\xB5", std::string::npos},
        {"a,\xC0\xAC", 2},       // an overlong comma
        {"ab\xE0\x80\xAF", 2},   // an overlong three-byte form
        {"\xF8,b,", 0},          // never a lead byte
        {"ok\x80", 2},           // a continuation byte alone
        {"x\xED\xA0\x80", 1},    // a surrogate
        {"\xF4\x90\x80\x80", 0}, // past U+10FFFF
        {"ab\xE2\x82", 2},       // cut by the end
        {"ab\xE2\x82z", 2},      // cut by ASCII
        {"\xEF\xBF\xBD\xFF", 3}, // U+FFFD is a character; FF is not
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(firstInvalidUtf8Byte(entry.text), entry.offset) << entry.text;
    }
}

} // namespace
} // namespace zintrel::host
