/*
 * Makes the folder with a call that fails when the name is already taken, so an existing folder is
 * never adopted and later removed.
 */
#include "host/isolation/PrivateFolder.h"

#include "host/kit/TextConversion.h"

#include <windows.h>

namespace zintrel::host {

std::string PrivateFolder::madeFolder(const std::filesystem::path& temporary, const std::string& uniquePart) {
    const std::filesystem::path candidate = temporary / ("zintrel-host-" + uniquePart);
    if (CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
        return narrowFromPath(candidate);
    }
    return "";
}

} // namespace zintrel::host
