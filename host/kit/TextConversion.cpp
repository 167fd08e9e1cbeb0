/*
 * Converts between UTF-16 units and UTF-8 in both directions and checks UTF-8 strictly. Both
 * narrowing functions run through one loop that joins surrogate pairs and hands code points to a
 * shared encoder, differing only in how they treat a lone surrogate. Widening decodes leniently
 * and checks nothing, which lets it take back the surrogate forms that the exact narrowing writes.
 * The strict functions at the end are separate from it and refuse those same forms.
 */
#include "host/kit/TextConversion.h"

#include <cstdint>

namespace zintrel::host {

namespace {

// Picks the shortest form for the code point, and does not reject surrogates: 0xD800 becomes ED A0
// 80, which the exact narrowing relies on.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// `text` as UTF-8, an unpaired surrogate as U+FFFD or, `exactly`, as the
// three-byte form of its unit.
std::string narrowed(const std::u16string& text, bool exactly) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, written F0 9F 98 80. The bound on `at + 1` leaves a high surrogate at the very
        // end unpaired.
        if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<std::uint32_t>(text[at + 1]) - 0xDC00));
            // Skips the low half, which would otherwise be written a second time as a lone
            // surrogate.
            ++at;
        } else if (!exactly && (isHighSurrogate(unit) || isLowSurrogate(unit))) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace

std::string narrowFromWide(const std::u16string& text) { return narrowed(text, false); }

std::string narrowFromWideExactly(const std::u16string& text) { return narrowed(text, true); }

std::u16string wideFromNarrow(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // Only the lead byte decides how many bytes follow; the mask below then keeps its payload
        // bits, 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        ++at;
        // Stops at the end of the text, so a sequence cut short yields whatever bits were
        // gathered.
        for (int i = 0; i < extra && at < text.size(); ++i, ++at) {
            code = (code << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            // A surrogate in three-byte form lands here as a single unit: ED A0 80 gives back
            // D800.
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// The caller must keep `at` below the text's size, since the lead byte is read before any bound is
// tested. `code` may be overwritten even when the answer is 0.
std::size_t utf8CharacterAt(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms and F5 upwards only code points past U+10FFFF, so
    // they count as no lead, like a stray continuation byte.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t extra = 1; extra < length; ++extra) {
        const auto next = static_cast<unsigned char>(text[at + extra]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    const std::uint32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Catches what the lead byte alone cannot: E0 80 AF decodes to 0x2F, below the 0x800 a
    // three-byte form must reach.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::size_t firstInvalidUtf8Byte(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterAt(text, at, code);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

} // namespace zintrel::host
