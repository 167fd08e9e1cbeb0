#include "host/isolation/PrivateFolder.h"

#include <cstdlib>
#include <vector>

namespace zintrel::host {

// mkdtemp makes the folder with mode 0700, under a name no other process chose.
std::string PrivateFolder::madeFolder(const std::filesystem::path& temporary, const std::string& uniquePart) {
    const std::string pattern = (temporary / ("zintrel-host-" + uniquePart + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        return name.data();
    }
    return "";
}

} // namespace zintrel::host
