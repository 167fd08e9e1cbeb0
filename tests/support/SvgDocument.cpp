/*
 * Builds an element tree from SVG text by recursive descent. The reading methods share one cursor
 * that moves only forward: each consumes what it recognises and leaves the cursor behind it, or
 * throws with the cursor's byte position. `document()` takes what surrounds the root, and
 * `element()` calls itself for each child. Names, values and text are copied into the tree as they
 * are read, and the lookup methods then walk that finished tree.
 */
#include "support/SvgDocument.h"

#include <cstdint>
#include <stdexcept>

namespace zintrel::test {

namespace {

// Keeps a view of the text, not a copy, so the text must outlive the parser. One parser reads one
// document, since the cursor is never set back.
class Parser {
public:
    explicit Parser(std::string_view text) : text(text) {}

    SvgDocument::Element document() {
        skipMisc();
        if (lookingAt("<?xml")) {
            skipPast("?>");
        }
        skipMisc();
        SvgDocument::Element root = element();
        skipMisc();
        // A second root or stray characters stop `skipMisc` before the end, so they are caught
        // here.
        if (at != text.size()) {
            fail("text after the root element");
        }
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("not well-formed at byte " + std::to_string(at) + ": " + what);
    }
    // The cursor never passes the end of the text, so `substr` cannot throw; near the end it
    // yields a shorter piece, which compares unequal.
    bool lookingAt(std::string_view word) const { return text.substr(at, word.size()) == word; }
    void expect(std::string_view word) {
        if (!lookingAt(word)) {
            fail("expected \"" + std::string(word) + "\"");
        }
        at += word.size();
    }
    void skipPast(std::string_view end) {
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos) {
            fail("no \"" + std::string(end) + "\"");
        }
        at = found + end.size();
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (at < text.size() && isSpace(text[at])) {
            ++at;
        }
    }
    // White space and comments between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (!lookingAt("<!--")) {
                return;
            }
            skipPast("-->");
        }
    }
    static bool isNameCharacter(char c) {
        // Bytes from 0x80 up count as name characters, which keeps UTF-8 names whole without
        // decoding them. The cast matters where `char` is signed and such bytes are negative.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ':' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    }
    std::string name() {
        const std::size_t start = at;
        while (at < text.size() && isNameCharacter(text[at])) {
            ++at;
        }
        if (at == start || (text[start] >= '0' && text[start] <= '9') || text[start] == '-' || text[start] == '.') {
            fail("expected a name");
        }
        return std::string(text.substr(start, at - start));
    }
    // Text up to `end` (not included), its references decoded; a "<" in it
    // is not well-formed.
    std::string characterData(char end) {
        // Serves both attribute values (`end` is the quote) and element text (`end` is "<").
        // Running out of text is not reported here: the callers notice it, by expecting the quote
        // or by checking the cursor.
        std::string decoded;
        while (at < text.size() && text[at] != end) {
            const char c = text[at];
            if (c == '<' && end != '<') {
                fail("\"<\" in an attribute value");
            }
            if (c == '&') {
                // `reference` has already moved the cursor past the semicolon, so the increment
                // below must be skipped.
                decoded += reference();
                continue;
            }
            decoded += c;
            ++at;
        }
        return decoded;
    }
    std::string reference() {
        const std::size_t semicolon = text.find(';', at);
        // The search runs through the rest of the text, so the distance is limited: at most nine
        // characters may stand between "&" and ";", or a bare "&" would pair with some distant
        // semicolon.
        if (semicolon == std::string_view::npos || semicolon - at > 10) {
            fail("\"&\" that begins no reference");
        }
        const std::string_view entity = text.substr(at + 1, semicolon - at - 1);
        at = semicolon + 1;
        static const std::map<std::string_view, std::string> named = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        if (const auto found = named.find(entity); found != named.end()) {
            return found->second;
        }
        if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string digits(entity.substr(hex ? 2 : 1));
            std::size_t used = 0;
            const unsigned long code = digits.empty() ? 0 : std::stoul(digits, &used, hex ? 16 : 10);
            // `used` must cover all the digits: "&#65z;" converts two characters of three and ends
            // in the failure below. So does a reference without digits, which leaves the code 0.
            // "&#x41;" gives 0x41, the letter A.
            if (used == digits.size() && code > 0 && code < 0x80) {
                return std::string(1, static_cast<char>(code));
            }
            // Codes past ASCII are not encoded: "&#233;" becomes a single "?", so the decoded text
            // does not tell which character was meant.
            if (used == digits.size() && code >= 0x80) {
                return "?";
            }
        }
        fail("unknown reference &" + std::string(entity) + ";");
    }
    // Expects the cursor on the "<" of a start tag and leaves it just behind the element's end.
    // Each level of nesting is one more level of recursion.
    SvgDocument::Element element() {
        expect("<");
        SvgDocument::Element made;
        made.name = name();
        for (;;) {
            const std::size_t before = at;
            skipSpace();
            if (lookingAt("/>")) {
                at += 2;
                return made;
            }
            if (lookingAt(">")) {
                ++at;
                break;
            }
            // Tested after both tag endings, because those need no white space before them while
            // an attribute does: <a b="1"c="2"> fails at the c.
            if (at == before) {
                fail("expected white space before an attribute");
            }
            const std::string key = name();
            skipSpace();
            expect("=");
            skipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
                fail("an attribute value without quotes");
            }
            const char quote = text[at++];
            std::string value = characterData(quote);
            expect(std::string_view(&quote, 1));
            // `emplace` leaves an existing entry alone and reports false, which is how a repeated
            // attribute is found.
            if (!made.attributes.emplace(key, std::move(value)).second) {
                fail("attribute " + key + " given twice");
            }
        }
        for (;;) {
            // Text is gathered in pieces around the children: <t>a<b/>c</t> gives the text "ac"
            // and one child, without a trace of where the child stood.
            made.text += characterData('<');
            if (at >= text.size()) {
                fail("element " + made.name + " left open");
            }
            if (lookingAt("<!--")) {
                skipPast("-->");
            } else if (lookingAt("</")) {
                at += 2;
                if (name() != made.name) {
                    fail("element " + made.name + " closed by another name");
                }
                skipSpace();
                expect(">");
                return made;
            } else {
                made.children.push_back(element());
            }
        }
    }

    std::string_view text;
    std::size_t at = 0;
};

// A match is added before its own descendants are searched, which gives document order. `from`
// itself is never tested.
void collect(const SvgDocument::Element& from, std::string_view name, std::vector<const SvgDocument::Element*>& into) {
    for (const SvgDocument::Element& child : from.children) {
        if (child.name == name) {
            into.push_back(&child);
        }
        collect(child, name, into);
    }
}

} // namespace

const std::string& SvgDocument::Element::attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    if (found == attributes.end()) {
        throw std::runtime_error("element " + name + " has no attribute " + key);
    }
    return found->second;
}

// The pointers lead into this element's own tree, so they hold only while that tree exists and its
// `children` are left unchanged.
std::vector<const SvgDocument::Element*> SvgDocument::Element::all(std::string_view elementName) const {
    std::vector<const Element*> found;
    collect(*this, elementName, found);
    return found;
}

SvgDocument SvgDocument::parse(std::string_view text) {
    SvgDocument document;
    document.rootElement = Parser(text).document();
    return document;
}

} // namespace zintrel::test
