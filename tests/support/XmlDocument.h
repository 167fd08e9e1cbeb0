#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel::test {

// An XML 1.0 document in UTF-8, parsed whole into its element tree: the
// tests' one reader of the XML the programs write (the JUnit reports, the SVG
// images). The MinGW toolchain offers no XML parser (and the i386 one none
// with its headers), so the tests of both targets read it with this. A
// document that is not well-formed fails the parse with what went wrong and
// the byte offset where it was found. Well-formed means: the bytes valid
// strict UTF-8, every character one XML 1.0 allows, at most an XML
// declaration and a single root element with comments and white space around
// it, start and end tags that match and nest, attributes quoted and unique
// within their tag, with no `<` in a value, and references only to the five
// predefined entities or to allowed characters by number. It knows no
// document type declarations, which nothing the programs write has a use for,
// and refuses one.
class XmlDocument {
public:
    struct Element {
        std::string name;
        // Attribute values with their references decoded.
        std::map<std::string, std::string> attributes;
        std::vector<Element> children;
        // The character data directly within this element (CDATA sections
        // included, children's text not), its references decoded.
        std::string text;

        // The attribute's value; throws std::runtime_error when it is missing.
        const std::string& attribute(const std::string& key) const;
        // Every element named `elementName` within this one, in document order.
        std::vector<const Element*> all(std::string_view elementName) const;
    };

    // Throws std::runtime_error naming the fault and the byte offset where
    // `text` stops being well-formed.
    static XmlDocument parse(std::string_view text);

    const Element& root() const noexcept { return rootElement; }

private:
    Element rootElement;
};

// What makes `document` other than a well-formed XML document, as
// XmlDocument::parse names it; empty when it is well-formed.
std::string xmlWellFormednessProblem(const std::string& document);

// What makes `text` other than strict UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF), with the byte offset; empty when it is UTF-8.
std::string utf8Problem(const std::string& text);

} // namespace zintrel::test
