/*
 * Breaks text at spaces into lines of limited width, counting UTF-8 characters but cutting at byte
 * positions. wrappedText splits at the existing line ends and hands each piece to wrappedLine, so
 * every piece starts again with the full width.
 */
#include "host/WrappedText.h"

#include <algorithm>
#include <string_view>

namespace zintrel::host {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

// The bytes that hold the first `characters` characters of `text`.
std::size_t bytesOf(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t counted = 0; at < text.size(); ++at) {
        if (startsCharacter(text[at]) && counted++ == characters) {
            break;
        }
    }
    return at;
}

std::string wrappedLine(std::string_view rest, std::size_t width, std::size_t indent) {
    std::string out;
    std::size_t room = std::max<std::size_t>(width, 1);
    std::size_t earliest = indent;
    while (characterCount(rest) > room) {
        // The space may sit just past the last column: with room 5, "hello world" has cut 5 and
        // breaks there into "hello" and "world".
        const std::size_t cut = bytesOf(rest, room);
        const std::size_t first = std::max<std::size_t>(bytesOf(rest, earliest), 1);
        std::size_t space = rest.rfind(' ', cut);
        if (space == std::string_view::npos || space < first) {
            // A word longer than the line stays whole, on a line of its own.
            space = rest.find(' ', std::max(cut, first));
            if (space == std::string_view::npos) {
                break;
            }
        }
        out.append(rest.substr(0, space));
        out += '\n';
        out.append(indent, ' ');
        rest.remove_prefix(space + 1);
        room = width > indent ? width - indent : 1;
        // Later lines may break after their first character; a break at position 0 would leave an
        // empty line.
        earliest = 1;
    }
    out.append(rest);
    return out;
}

} // namespace

std::string wrappedText(const std::string& text, std::size_t width, std::size_t indent) {
    std::string out;
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        out += wrappedLine(rest.substr(0, end), width, indent);
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        rest.remove_prefix(end + 1);
    }
}

} // namespace zintrel::host
