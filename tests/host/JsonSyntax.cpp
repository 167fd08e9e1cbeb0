/*
 * Checks by recursive descent whether a text is one JSON value, without building the value. isJson
 * hands the text to a Reader, which chooses a rule by the next character and comes back to the
 * same choice for every nested value. All rules share one position that only moves forward; a rule
 * that succeeds leaves it just behind what it read. The first failure ends the whole reading with
 * no second attempt, so the position then shows where it stopped.
 */
#include "host/JsonSyntax.h"

#include <cstring>

namespace zintrel::test {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text(text) {}

    bool document() {
        space();
        if (!value()) {
            return false;
        }
        space();
        // One value is not enough, it must also be the last thing. For "{} {}" reading stops at
        // offset 3 of 5, and the text is refused.
        return at == text.size();
    }
    std::size_t offset() const { return at; }

private:
    bool value(int depth = 0) {
        // The depth limit keeps deeply nested input from exhausting the stack. The test for the
        // end guards the character access below.
        if (depth > 200 || at >= text.size()) {
            return false;
        }
        switch (text[at]) {
        case '{': return members(depth, '}', true);
        case '[': return members(depth, ']', false);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }

    // An object's members or an array's values, separated by commas, up to
    // `close`; each of an object's members is a key, a colon and a value.
    bool members(int depth, char close, bool keyed) {
        // Steps over the opening bracket, which value() has already seen.
        ++at;
        space();
        // An empty container is accepted here and nowhere later: after a comma the loop demands
        // another value, so "[1, 2,]" fails at the closing bracket.
        if (take(close)) {
            return true;
        }
        do {
            space();
            if (keyed && !key()) {
                return false;
            }
            if (!value(depth + 1)) {
                return false;
            }
            space();
        } while (take(','));
        return take(close);
    }

    bool key() {
        if (at >= text.size() || text[at] != '"' || !string()) {
            return false;
        }
        space();
        if (!take(':')) {
            return false;
        }
        space();
        return true;
    }

    // Expects to stand on the opening quote; both callers have looked.
    bool string() {
        ++at;
        while (at < text.size()) {
            // Unsigned, because bytes of UTF-8 text from 0x80 up could otherwise be negative and
            // be refused as control characters.
            const auto c = static_cast<unsigned char>(text[at++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (at >= text.size()) {
                    return false;
                }
                const char escaped = text[at++];
                if (escaped == 'u') {
                    for (int digit = 0; digit < 4; ++digit, ++at) {
                        if (at >= text.size() || std::strchr("0123456789abcdefABCDEF", text[at]) == nullptr) {
                            return false;
                        }
                    }
                } else if (std::strchr("\"\\/bfnrt", escaped) == nullptr) {
                    return false;
                }
            }
        }
        return false;
    }

    bool number() {
        const std::size_t start = at;
        take('-');
        // A leading zero stands alone. Of "01" just the 0 is read, and document() then refuses the
        // 1 left over.
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) {
            return false;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        return at > start;
    }

    bool digits() {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at > start;
    }

    bool word(const char* expected) {
        const std::size_t length = std::strlen(expected);
        // Near the end of the text compare() uses what is left, so "tru" is unequal to "true" and
        // nothing is read past the end.
        if (text.compare(at, length, expected) != 0) {
            return false;
        }
        at += length;
        return true;
    }

    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    void space() {
        // strchr also finds the string's closing zero, so without the last condition a zero byte
        // would pass as white space.
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0') {
            ++at;
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string& text;
    std::size_t at = 0;
};

} // namespace

// Leaves `where` untouched on success. On refusal it gets the offset and up to 60 bytes from
// there; the offset never passes the end, so taking the excerpt cannot throw.
bool isJson(const std::string& text, std::string& where) {
    Reader reader(text);
    if (reader.document()) {
        return true;
    }
    where = "at offset " + std::to_string(reader.offset()) + ": " + text.substr(reader.offset(), 60);
    return false;
}

} // namespace zintrel::test
