#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zintrel::host {

// The host's texts travel as 16-bit characters and are shown as UTF-8. No
// normalisation: an unpaired surrogate shows as U+FFFD.
std::string narrowFromWide(const std::u16string& text);
// The same, but nothing lost: an unpaired surrogate is held in UTF-8's
// three-byte form of its code unit (which strict UTF-8 refuses, and the
// reports escape or replace), so that `wideFromNarrow` gives back the same
// units. For what must stay itself: a Windows argument, a file name, the
// text the host wrote for the module.
std::string narrowFromWideExactly(const std::u16string& text);
std::u16string wideFromNarrow(const std::string& text);

// Where `text` stops being strict UTF-8: the offset of the first byte that
// begins no character (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short), or npos
// when the whole text is UTF-8.
std::size_t firstInvalidUtf8Byte(std::string_view text);
// The length of the strict UTF-8 character at `at`, 0 when none begins
// there; its code point in `code`.
std::size_t utf8CharacterAt(std::string_view text, std::size_t at, std::uint32_t& code);
// A file name given as UTF-8 (as the program reads its command line, on
// Windows too), for opening through the platform's wide file names there,
// each 16-bit unit as `wideFromNarrow` gives it (a lone surrogate too, so
// that the file opened is the one named).
std::filesystem::path pathFromNarrow(const std::string& name);
// And back: a file name as UTF-8, never narrowed to an ANSI code page.
std::string narrowFromPath(const std::filesystem::path& path);

} // namespace zintrel::host
