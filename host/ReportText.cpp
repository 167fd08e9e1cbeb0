#include "host/ReportText.h"

#include "host/kit/TextConversion.h"

#include <cstdint>
#include <cstdio>

namespace zintrel::host {

namespace {

// One character of a UTF-8 text: its code point and its bytes, or one byte
// that starts no valid character (`valid` false).
struct Utf8Character {
    std::uint32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

Utf8Character characterAt(std::string_view text, std::size_t at) {
    std::uint32_t code = 0;
    const std::size_t length = utf8CharacterAt(text, at, code);
    return length == 0 ? Utf8Character{} : Utf8Character{code, length, true};
}

bool continues(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

std::string byteEscape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string codeEscape(std::uint32_t code) {
    char text[12];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
    return text;
}

// A control character shown as an escape: the three everyone knows by their
// letter, the others by their byte.
std::string controlEscape(unsigned char byte) {
    switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return byteEscape(byte);
    }
}

// Characters that end a line or reorder what follows them on screen.
bool bendsALine(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = characterAt(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (!character.valid) {
            out += byteEscape(byte);
        } else if (character.code < 0x20 || character.code == 0x7F) {
            out += controlEscape(byte);
        } else if (bendsALine(character.code)) {
            out += codeEscape(character.code);
        } else {
            out.append(text, at, character.length);
        }
        at += character.length;
    }
    return out;
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = characterAt(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (!character.valid) {
            out += "\xEF\xBF\xBD";
        } else {
            switch (character.code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r': out += "&#13;"; break; // kept: a parser would make it a line feed
            default:
                if (character.code < 0x20 && character.code != '\t' && character.code != '\n') {
                    out += controlEscape(byte);
                } else if (character.code == 0xFFFE || character.code == 0xFFFF) {
                    out += codeEscape(character.code);
                } else {
                    out.append(text, at, character.length);
                }
            }
        }
        at += character.length;
    }
    return out;
}

std::string shortenedText(std::string_view text, std::size_t longest) {
    std::string escaped = escapedText(text);
    std::size_t cut = 0;
    for (std::size_t characters = 0; cut < escaped.size(); ++cut) {
        if (!continues(escaped, cut) && characters++ == longest) {
            break;
        }
    }
    if (cut == escaped.size()) {
        return escaped;
    }
    return escaped.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace zintrel::host
