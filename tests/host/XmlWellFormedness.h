#pragma once

#include <string>

namespace zintrel::test {

// What makes `document` other than a well-formed XML 1.0 document in UTF-8,
// with the byte offset where it was found; empty when it is well-formed.
// The MinGW toolchain offers no XML parser (and the i386 one none with its
// headers), so the tests of both targets read the JUnit file with this: the
// document's bytes as valid UTF-8, every character one XML 1.0 allows, at
// most an XML declaration and a single root element with comments and white
// space around it, start and end tags that match and nest, attributes quoted
// and unique within their tag, with no `<` in a value, and references only
// to the five predefined entities or to allowed characters by number. It
// knows no document type declarations, which a report has no use for.
std::string xmlWellFormednessProblem(const std::string& document);

// What makes `text` other than strict UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF), with the byte offset; empty when it is UTF-8.
std::string utf8Problem(const std::string& text);

} // namespace zintrel::test
