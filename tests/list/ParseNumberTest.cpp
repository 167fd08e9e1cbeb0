/*
 * Pins down what ListSpecIterator::parseNumber answers for a text, in tables of text and expected
 * value. The first table leaves the base out and expects decimal reading; the second passes a
 * base. Together they fix the order of reading: white space, at most one sign, then digits up to
 * the first character that is not one. Malformed text yields 0 or the digits read so far, and a
 * number beyond 32 bits yields the nearest limit.
 */
#include "list/ListSpecIterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zintrel {
namespace {

// The text is a std::u16string rather than a pointer, so that a case can hold a zero character in
// its middle and still carry its full length.
struct NumberCase {
    const char* name;
    std::u16string text;
    std::int32_t value;
};

TEST(ParseNumber, Base10) {
    const NumberCase cases[] = {
        {"empty", u"", 0},
        {"zero", u"0", 0},
        {"plain", u"42", 42},
        {"plus", u"+42", 42},
        {"minus", u"-42", -42},
        {"minus zero", u"-0", 0},
        {"sign alone", u"-", 0},
        {"plus alone", u"+", 0},
        {"two signs", u"+-5", 0},
        {"two signs the other way", u"-+5", 0},
        {"two minus signs", u"--5", 0},
        {"space after the sign", u"- 5", 0},
        {"the six white-space characters", u" \t\n\v\f\r7", 7},
        {"white space before the sign", u"\t -7", -7},
        {"digits then junk", u"12abc", 12},
        {"digits then space and digits", u"12 34", 12},
        {"digits then a decimal point", u"3.9", 3},
        {"letters", u"abc", 0},
        {"hexadecimal prefix", u"0x1F", 0},
        {"leading zeros", u"0000000000000000000000000012", 12},
        {"largest", u"2147483647", 2147483647},
        {"one past the largest", u"2147483648", 2147483647},
        {"far past the largest", u"99999999999999999999999999999", 2147483647},
        {"smallest", u"-2147483648", -2147483647 - 1},
        {"one past the smallest", u"-2147483649", -2147483647 - 1},
        {"far past the smallest", u"-99999999999999999999999999999", -2147483647 - 1},
        {"past the largest then junk", u"4294967296x", 2147483647},
        // 2^64 + 5 and 2^32 + 5: a parser whose accumulator wraps reads 5.
        {"past 64 bits", u"18446744073709551621", 2147483647},
        {"past 64 bits, negative", u"-18446744073709551621", -2147483647 - 1},
        {"past 32 bits unsigned", u"4294967301", 2147483647},
        {"past 32 bits unsigned, negative", u"-4294967301", -2147483647 - 1},
        // Only ASCII digits are digits.
        {"arabic-indic one", u"\u0661", 0},
        {"fullwidth digits", u"\uFF11\uFF12", 0},
        {"ASCII digit then fullwidth", u"1\uFF12", 1},
        {"devanagari digit", u"\u0967", 0},
        // Only the six white-space characters are skipped.
        {"no-break space", u"\u00A05", 0},
        {"ideographic space", u"\u30005", 0},
        {"next line", u"\u00855", 0},
        {"line separator", u"\u20285", 0},
        {"file separator", u"\u001C5", 0},
        {"zero character first",
         std::u16string(u"\0"
                        u"5",
                        2),
         0},
        {"zero character after digits",
         std::u16string(u"5\0"
                        u"6",
                        3),
         5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListSpecIterator::parseNumber(c.text), c.value) << c.name;
    }
}

TEST(ParseNumber, OtherBases) {
    // Letters count as digits from 10 up in either case, so zZ in base 36 is 35 * 36 + 35 = 1295,
    // and 1012 in base 2 stops at the 2 and gives 101, which is 5. Hexadecimal 80000000 is
    // 2147483648, one too many when positive but exactly the smallest value when negative. Bases
    // 1, 0, 37 and -10 give 0 whatever digits follow; base 0 does not detect the base as strtol
    // does.
    const struct {
        const char* name;
        std::u16string text;
        int base;
        std::int32_t value;
    } cases[] = {
        {"hexadecimal lower", u"ff", 16, 255},
        {"hexadecimal upper and sign", u"-FF", 16, -255},
        {"hexadecimal stops at g", u"1fg", 16, 31},
        {"binary stops at 2", u"1012", 2, 5},
        {"base 36", u"zZ", 36, 35 * 36 + 35},
        {"hexadecimal overflow", u"80000000", 16, 2147483647},
        {"hexadecimal smallest", u"-80000000", 16, -2147483647 - 1},
        {"base 10 stops at a letter", u"9a", 10, 9},
        {"base 1", u"1", 1, 0},
        {"base 0", u"12", 0, 0},
        {"base 37", u"12", 37, 0},
        {"negative base", u"12", -10, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListSpecIterator::parseNumber(c.text, c.base), c.value) << c.name;
    }
}

} // namespace
} // namespace zintrel
