#pragma once

#include <string>

namespace zintrel::host {

// The host's texts travel as 16-bit characters and are shown as UTF-8. No
// normalisation: an unpaired surrogate shows as U+FFFD.
std::string narrowFromWide(const std::u16string& text);
std::u16string wideFromNarrow(const std::string& text);

} // namespace zintrel::host
