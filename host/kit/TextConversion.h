#pragma once

#include <filesystem>
#include <string>

namespace zintrel::host {

// The host's texts travel as 16-bit characters and are shown as UTF-8. No
// normalisation: an unpaired surrogate shows as U+FFFD.
std::string narrowFromWide(const std::u16string& text);
std::u16string wideFromNarrow(const std::string& text);
// A file name given as UTF-8 (as the program reads its command line, on
// Windows too), for opening through the platform's wide file names there.
std::filesystem::path pathFromNarrow(const std::string& name);
// And back: a file name as UTF-8, never narrowed to an ANSI code page.
std::string narrowFromPath(const std::filesystem::path& path);

} // namespace zintrel::host
