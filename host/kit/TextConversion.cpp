/*
 * Converts text between UTF-16 and UTF-8 by hand, going through whole code points, and moves file
 * names in and out of filesystem paths as UTF-8.
 */
#include "host/kit/TextConversion.h"

#include <cstdint>

namespace zintrel::host {

namespace {

// The thresholds pick the shortest form, one to four bytes. For example 0xE9 is below 0x800, so it
// becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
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

} // namespace

std::string narrowFromWide(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1])) {
            // Each half carries ten bits above the 0x10000 base. The pair D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<std::uint32_t>(text[at + 1]) - 0xDC00));
            // The low half is used up too; without this step it would be read again as unpaired.
            ++at;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string wideFromNarrow(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells how many bytes follow, and the shifted mask strips its length
        // marker. For E2 82 AC, extra is 2 and the mask 0x0F leaves 2; the loop then builds 0x82
        // and finally 0x20AC.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        ++at;
        // The size test ends a sequence cut off by the end of the text without reading past it.
        for (int i = 0; i < extra && at < text.size(); ++i, ++at) {
            code = (code << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::filesystem::path pathFromNarrow(const std::string& name) {
    // The char8_t string makes the path read the bytes as UTF-8; a plain char string would be
    // taken in the platform's native narrow encoding.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string narrowFromPath(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

} // namespace zintrel::host
