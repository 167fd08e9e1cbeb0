#pragma once

#include <string>
#include <string_view>

namespace zintrel::host {

// The one way each report form writes a text that may have come from a
// library (ids, names, about texts, messages, captured output, file names),
// so that no such text can bend the report it stands in. The JSON form is
// `jsonText` (host/validator/JsonText.h).

// For the text report and the terminal: every control character shown as an
// escape (`\n`, `\r`, `\t`, otherwise `\xNN`: `\x1b`, `\x07`, `\x00`), so no
// line break, escape sequence or bell reaches the reader; every byte that is
// not part of valid UTF-8 as `\xNN`; the C1 controls and the characters that
// break or reorder a line (U+0085, U+2028, U+2029, the bidirectional marks,
// embeddings, overrides and isolates) as `\uXXXX`. A backslash stays one, so
// that Windows paths read as they are.
std::string escapedText(std::string_view text);

// For XML 1.0 character data and attribute values: the markup characters as
// entities, a carriage return as a character reference (a parser would make
// it a line feed), tab and line feed as they are, every byte that is not part of valid UTF-8 as
// U+FFFD, and the characters XML 1.0 forbids (the other C0 controls, U+FFFE,
// U+FFFF) written as `escapedText` writes them.
std::string xmlText(std::string_view text);

// `text` as a report line quotes it: escaped as `escapedText` escapes it,
// and when that takes more than `longest` characters, its first `longest`
// (never cutting a character) and "... (N bytes)", N being the length of
// `text` itself, so that a module's 60 000-character name neither fills nor
// widens every line that names the module.
std::string shortenedText(std::string_view text, std::size_t longest);

} // namespace zintrel::host
