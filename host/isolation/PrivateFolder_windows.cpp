#include "host/isolation/PrivateFolder.h"

#include <windows.h>

namespace zintrel::host {

std::string PrivateFolder::madeFolder(const std::filesystem::path& temporary, const std::string& uniquePart) {
    const std::string candidate = (temporary / ("zintrel-host-" + uniquePart)).string();
    if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
        return candidate;
    }
    return "";
}

} // namespace zintrel::host
