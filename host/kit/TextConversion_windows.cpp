#include "host/kit/TextConversion.h"

namespace zintrel::host {

// Windows file names are 16-bit units, which need not pair up: each is made
// from the name's own bytes, not through the C++ library's UTF-8 conversion,
// which refuses a lone surrogate.
std::filesystem::path pathFromNarrow(const std::string& name) {
    const std::u16string wide = wideFromNarrow(name);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string narrowFromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return narrowFromWideExactly(std::u16string(wide.begin(), wide.end()));
}

} // namespace zintrel::host
