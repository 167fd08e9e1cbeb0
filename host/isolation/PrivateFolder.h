#pragma once

#include <filesystem>
#include <string>

namespace zintrel::host {

// A fresh folder under the system's temporary folder that only this user can
// open (Linux: mode 0700), removed with everything in it when this goes.
class PrivateFolder {
public:
    // Creates the folder; `path()` is empty when it could not be made.
    explicit PrivateFolder(const std::string& uniquePart);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::string& path() const noexcept { return folder; }
    // The full name of a file in the folder.
    std::string file(const std::string& name) const;

private:
    // Makes a folder named after `uniquePart` under `temporary`, only this
    // user's; answers its path, or nothing when it could not be made.
    static std::string madeFolder(const std::filesystem::path& temporary, const std::string& uniquePart);

    std::string folder;
};

} // namespace zintrel::host
