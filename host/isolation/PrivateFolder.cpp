/*
 * Ties a temporary folder's life to an object: the path stays empty when no folder could be made,
 * and the destructor then removes nothing.
 */
#include "host/isolation/PrivateFolder.h"

#include "host/kit/TextConversion.h"

#include <system_error>

namespace zintrel::host {

PrivateFolder::PrivateFolder(const std::string& uniquePart) {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    folder = madeFolder(temporary, uniquePart);
}

PrivateFolder::~PrivateFolder() {
    if (!folder.empty()) {
        std::error_code ignored;
        // The error code overload keeps a file error from throwing out of the destructor.
        std::filesystem::remove_all(pathFromNarrow(folder), ignored);
    }
}

std::string PrivateFolder::file(const std::string& name) const { return narrowFromPath(pathFromNarrow(folder) / name); }

} // namespace zintrel::host
