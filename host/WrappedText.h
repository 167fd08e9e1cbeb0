#pragma once

#include <cstddef>
#include <string>

namespace zintrel::host {

// `text` broken into lines of at most `width` characters (UTF-8 characters,
// not bytes), at spaces; a word longer than a line (a long path) is never
// cut, so that it can be copied whole, and stands on a line of its own. Every
// line after the first is indented by `indent` spaces.
// The first line breaks only after its first `indent` characters, which on a
// report line are the columns before the details. Line ends already in the
// text are kept, each line wrapped on its own.
std::string wrappedText(const std::string& text, std::size_t width, std::size_t indent);

} // namespace zintrel::host
