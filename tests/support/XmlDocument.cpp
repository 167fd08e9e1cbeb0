/*
 * Checks and reads XML in two passes. `expectCharacters` first proves that the bytes are strict
 * UTF-8 made of characters XML allows; `Reader` then walks the markup with one forward cursor and
 * builds the tree, with `element` and `content` calling each other for nested elements. A fault in
 * either pass is thrown as `Malformed`, which `parse` lets through and the two problem functions
 * turn into a message, an empty string meaning that no fault was found. `utf8Problem` runs the
 * first pass alone, without the XML limits.
 */
#include "support/XmlDocument.h"

#include <cstdint>
#include <map>
#include <stdexcept>

namespace zintrel::test {

namespace {

// A fault of the document, where it was found.
struct Malformed : std::runtime_error {
    // A type of its own lets the problem functions catch faults of the document and nothing else.
    // The position is appended to the message, as in "a name expected at byte 7".
    Malformed(const std::string& what, std::size_t at) : std::runtime_error(what + " at byte " + std::to_string(at)) {}
};

// One more than the last code point, 0x10FFFF. `referencedCode` uses it as the ceiling at which a
// number stops growing.
constexpr std::uint32_t pastUnicode = 0x110000;

// Leaves out the control characters below 0x20 other than tab, line feed and carriage return, the
// surrogates, and 0xFFFE and 0xFFFF.
bool allowedCharacter(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Every character of `text` decoded from strict UTF-8, and with
// `xmlCharacters` one XML 1.0 allows.
void expectCharacters(std::string_view text, bool xmlCharacters) {
    // The step is missing from the loop header because it is the length of the character just
    // decoded, added at the end of the body.
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // Length 0 marks a byte that cannot lead: 0x80 to 0xBF only continue a character, 0xC0 and
        // 0xC1 could only begin overlong forms, and from 0xF5 on the code would lie past U+10FFFF.
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        // The second test also keeps the continuation loop below from reading past the end of the
        // text.
        if (length == 0 || at + length > text.size()) {
            throw Malformed("a byte that starts no UTF-8 character", at);
        }
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 makes 0xE9.
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t extra = 1; extra < length; ++extra) {
            const auto next = static_cast<unsigned char>(text[at + extra]);
            if ((next & 0xC0) != 0x80) {
                throw Malformed("a UTF-8 sequence cut short", at);
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // The lead byte alone does not rule out all bad forms. E0 80 80 decodes to 0, below the
        // 0x800 that needs three bytes, and F4 90 80 80 decodes to 0x110000.
        const std::uint32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            throw Malformed("an overlong form, a surrogate or a code point past U+10FFFF", at);
        }
        if (xmlCharacters && !allowedCharacter(code)) {
            throw Malformed("a character XML 1.0 forbids", at);
        }
        at += length;
    }
}

// `code`, an allowed character, appended to `into` in UTF-8.
void appendUtf8(std::string& into, std::uint32_t code) {
    const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
    if (code < 0x80) {
        into += byte(code);
    } else if (code < 0x800) {
        into += byte(0xC0 | (code >> 6));
        into += byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC takes this branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
        into += byte(0xE0 | (code >> 12));
        into += byte(0x80 | ((code >> 6) & 0x3F));
        into += byte(0x80 | (code & 0x3F));
    } else {
        into += byte(0xF0 | (code >> 18));
        into += byte(0x80 | ((code >> 12) & 0x3F));
        into += byte(0x80 | ((code >> 6) & 0x3F));
        into += byte(0x80 | (code & 0x3F));
    }
}

// A reader of the markup, once the characters are known to be sound, that
// builds the element tree as it goes.
class Reader {
public:
    // Holds only a view, so the document must outlive the reader.
    explicit Reader(std::string_view document) : text(document) {}

    XmlDocument::Element document() {
        // The declaration is accepted only at the very first byte. Anywhere later, "<?" is taken
        // for an element and fails because "?" starts no name. What the declaration says is not
        // examined.
        if (text.substr(0, 5) == "<?xml") {
            const std::size_t end = text.find("?>");
            if (end == std::string_view::npos) {
                throw Malformed("an XML declaration without its end", 0);
            }
            at = end + 2;
        }
        miscellany();
        // An end tag also begins with "<", so it is excluded here to be reported as a missing
        // root, not as a bad name.
        if (!startsWith("<") || startsWith("</")) {
            throw Malformed("no root element", at);
        }
        XmlDocument::Element root = element();
        miscellany();
        if (at != text.size()) {
            throw Malformed("content after the root element", at);
        }
        return root;
    }

private:
    // The cursor stays within the text or at its end, so `substr` does not throw, and a prefix
    // longer than what is left simply fails to match.
    bool startsWith(std::string_view prefix) const { return text.substr(at, prefix.size()) == prefix; }

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (at < text.size() && space(text[at])) {
            ++at;
        }
    }

    // White space and comments, outside the root element.
    void miscellany() {
        while (true) {
            skipSpace();
            // With document types refused, no document can declare entities of its own, so the
            // five predefined ones in `reference` are all it has to know.
            if (startsWith("<!DOCTYPE")) {
                throw Malformed("a document type declaration", at);
            }
            if (!startsWith("<!--")) {
                return;
            }
            comment();
        }
    }

    void comment() {
        // The search starts behind the four characters of the opening mark, so its dashes cannot
        // double as the closing ones: "<!-->" is not a complete comment.
        const std::size_t end = text.find("-->", at + 4);
        if (end == std::string_view::npos || text.substr(at + 4, end - at - 4).find("--") != std::string_view::npos) {
            throw Malformed("a comment without its end, or with -- inside it", at);
        }
        at = end + 3;
    }

    // An XML name: ASCII letters, digits and the name punctuation, or any
    // character past ASCII (which the programs' own names never use).
    std::string name() {
        const std::size_t start = at;
        const auto nameByte = [](char c, bool first) {
            const auto byte = static_cast<unsigned char>(c);
            // Digits, "-" and "." may continue a name but not start it; `first` is true only while
            // the cursor is still at the start.
            return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                   (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
        };
        while (at < text.size() && nameByte(text[at], at == start)) {
            ++at;
        }
        if (at == start) {
            throw Malformed("a name expected", at);
        }
        return std::string(text.substr(start, at - start));
    }

    // The character a reference's digits stand for, or pastUnicode when they
    // name none (a value too large stops growing there rather than wrapping
    // round to an allowed one).
    std::uint32_t referencedCode(std::string_view digits, bool hex) const {
        if (digits.empty()) {
            throw Malformed("a character reference without digits", at);
        }
        std::uint32_t code = 0;
        for (const char c : digits) {
            const int digit = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0) {
                throw Malformed("a character reference with a stray digit", at);
            }
            // The largest code still multiplied is 0x10FFFF, and 16 times that plus 15 is
            // 0x10FFFFFF, well within 32 bits. Further digits are still checked but no longer
            // added, and the caller refuses the result.
            if (code < pastUnicode) {
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
        }
        return code;
    }

    // `&...;`, at `at`, decoded onto `into`.
    void reference(std::string& into) {
        const std::size_t end = text.find(';', at);
        // At most eleven characters may stand between "&" and ";", so a bare "&" is not paired
        // with a semicolon far behind it.
        if (end == std::string_view::npos || end - at > 12) {
            throw Malformed("an & that begins no reference", at);
        }
        const std::string_view body = text.substr(at + 1, end - at - 1);
        static const std::map<std::string_view, char> predefined = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (body.starts_with("#")) {
            // Only a lowercase x marks hexadecimal; in "&#X41;" the X is read as a decimal digit
            // and refused as stray.
            const bool hex = body.starts_with("#x");
            const std::uint32_t code = referencedCode(body.substr(hex ? 2 : 1), hex);
            // The first pass saw only the ASCII characters of the reference, so what it stands for
            // has to be checked here: "&#0;" and "&#xD800;" both fail.
            if (!allowedCharacter(code)) {
                throw Malformed("a reference to a character XML 1.0 forbids", at);
            }
            appendUtf8(into, code);
        } else if (const auto found = predefined.find(body); found != predefined.end()) {
            into += found->second;
        } else {
            throw Malformed("a reference to an unknown entity", at);
        }
        // The cursor moves only once the reference is decoded, so the faults above name the byte
        // of its "&".
        at = end + 1;
    }

    std::string attributeValue() {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            throw Malformed("an attribute value without quotes", at);
        }
        // Only the same quote closes the value; the other kind may appear inside it.
        const char quote = text[at++];
        std::string value;
        while (at < text.size() && text[at] != quote) {
            // Just the raw character is refused: "&lt;" goes through `reference` and puts a "<"
            // into the value.
            if (text[at] == '<') {
                throw Malformed("a < in an attribute value", at);
            }
            if (text[at] == '&') {
                reference(value);
            } else {
                value += text[at++];
            }
        }
        if (at >= text.size()) {
            throw Malformed("an attribute value without its closing quote", at);
        }
        ++at;
        return value;
    }

    // Expects the cursor on "<" and leaves it behind the element. `start` is kept so that a
    // missing or wrong end tag can name where the element was opened, which may be far from where
    // the fault shows.
    XmlDocument::Element element() {
        const std::size_t start = at;
        ++at; // '<'
        XmlDocument::Element made;
        made.name = name();
        while (true) {
            const std::size_t before = at;
            skipSpace();
            if (startsWith("/>")) {
                at += 2;
                return made;
            }
            if (startsWith(">")) {
                ++at;
                break;
            }
            // Comes after the tests for ">" and "/>", which may follow a name or a value directly,
            // whereas an attribute needs white space before it.
            if (at == before) {
                throw Malformed("no space before an attribute of <" + made.name + ">", at);
            }
            std::string attribute = name();
            skipSpace();
            if (!startsWith("=")) {
                throw Malformed("an attribute without =", at);
            }
            ++at;
            skipSpace();
            std::string value = attributeValue();
            // Checked before the `emplace`, which moves from `attribute`; the message still needs
            // the name.
            if (made.attributes.contains(attribute)) {
                throw Malformed("attribute " + attribute + " twice in <" + made.name + ">", at);
            }
            made.attributes.emplace(std::move(attribute), std::move(value));
        }
        content(made);
        // `content` returns either at an end tag or at the end of the text, and this tells the two
        // apart.
        if (!startsWith("</")) {
            throw Malformed("<" + made.name + "> opened at byte " + std::to_string(start) + " without its end tag", at);
        }
        at += 2;
        // The name must follow "</" directly. In <a><b></a></b> the inner element meets the name a
        // and fails here.
        if (name() != made.name) {
            throw Malformed(
                "an end tag that does not match <" + made.name + "> opened at byte " + std::to_string(start), at);
        }
        skipSpace();
        if (!startsWith(">")) {
            throw Malformed("an end tag without >", at);
        }
        ++at;
        return made;
    }

    // What lies between the start and end tags of `parent`, into it.
    void content(XmlDocument::Element& parent) {
        // The order of the tests matters: comments and CDATA sections also begin with "<" and
        // would otherwise be read as child elements, and "]]>" has to be caught before its first
        // bracket is added as plain text.
        while (at < text.size()) {
            if (startsWith("</")) {
                return;
            }
            if (startsWith("<!--")) {
                comment();
            } else if (startsWith("<![CDATA[")) {
                const std::size_t end = text.find("]]>", at);
                if (end == std::string_view::npos) {
                    throw Malformed("a CDATA section without its end", at);
                }
                // Nine is the length of "<![CDATA[". The section's body is added as it stands, so
                // "&amp;" inside it stays five characters.
                const std::size_t body = at + 9;
                parent.text += text.substr(body, end - body);
                at = end + 3;
            } else if (startsWith("<")) {
                // The child is complete before it is appended. Text on either side of it joins
                // into one string in `parent`.
                parent.children.push_back(element());
            } else if (text[at] == '&') {
                reference(parent.text);
            } else if (startsWith("]]>")) {
                throw Malformed("]]> in character data", at);
            } else {
                parent.text += text[at++];
            }
        }
    }

    std::string_view text;
    std::size_t at = 0;
};

// Adds a match before searching below it, so the result is in document order; `from` itself is not
// considered.
void collect(const XmlDocument::Element& from, std::string_view name, std::vector<const XmlDocument::Element*>& into) {
    for (const XmlDocument::Element& child : from.children) {
        if (child.name == name) {
            into.push_back(&child);
        }
        collect(child, name, into);
    }
}

} // namespace

const std::string& XmlDocument::Element::attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    // A plain `std::runtime_error`, not `Malformed`: the document may be sound and merely lack
    // what the test asked for.
    if (found == attributes.end()) {
        throw std::runtime_error("element " + name + " has no attribute " + key);
    }
    return found->second;
}

// The pointers refer to elements inside this one's tree and dangle once that tree is destroyed or
// its `children` change.
std::vector<const XmlDocument::Element*> XmlDocument::Element::all(std::string_view elementName) const {
    std::vector<const Element*> found;
    collect(*this, elementName, found);
    return found;
}

XmlDocument XmlDocument::parse(std::string_view text) {
    // Must come first: `Reader` takes bytes from 0x80 up as they are and relies on this pass
    // having checked them.
    expectCharacters(text, true);
    XmlDocument document;
    document.rootElement = Reader(text).document();
    return document;
}

std::string xmlWellFormednessProblem(const std::string& document) {
    try {
        XmlDocument::parse(document);
    } catch (const Malformed& malformed) {
        return malformed.what();
    }
    return {};
}

std::string utf8Problem(const std::string& text) {
    try {
        // Without the XML limits a control character such as 0x01 passes here, though
        // `xmlWellFormednessProblem` reports it.
        expectCharacters(text, false);
    } catch (const Malformed& malformed) {
        return malformed.what();
    }
    return {};
}

} // namespace zintrel::test
