#include "host/isolation/PrivateFolder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace zintrel::host {

PrivateFolder::PrivateFolder(const std::string& uniquePart) {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
#if defined(_WIN32)
    const std::string candidate = (temporary / ("zintrel-host-" + uniquePart)).string();
    if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
        folder = candidate;
    }
#else
    std::string pattern = (temporary / ("zintrel-host-" + uniquePart + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        folder = name.data();
    }
#endif
}

PrivateFolder::~PrivateFolder() {
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string PrivateFolder::file(const std::string& name) const {
    return (std::filesystem::path(folder) / name).string();
}

} // namespace zintrel::host
