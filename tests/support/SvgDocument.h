#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel::test {

// An XML document as the tests read the SVG images the programs write: parsed
// whole, so that one that is not well-formed (a tag left open or closed out of
// order, an attribute unquoted or given twice, a stray "<" or "&", text after
// the root) fails the parse with where it went wrong. Only what an SVG image
// of ours holds is understood: the declaration, comments, elements,
// attributes and text with the five named entities and numeric references.
class SvgDocument {
public:
    struct Element {
        std::string name;
        std::map<std::string, std::string> attributes;
        std::vector<Element> children;
        std::string text;

        // The attribute's value; throws std::runtime_error when it is missing.
        const std::string& attribute(const std::string& key) const;
        // Every element named `elementName` within this one, in document order.
        std::vector<const Element*> all(std::string_view elementName) const;
    };

    // Throws std::runtime_error naming the place where `text` stops being
    // well-formed.
    static SvgDocument parse(std::string_view text);

    const Element& root() const noexcept { return rootElement; }

private:
    Element rootElement;
};

} // namespace zintrel::test
