#include "host/kit/TextConversion.h"

namespace zintrel::host {

// Linux file names are bytes: the name is used as given.
std::filesystem::path pathFromNarrow(const std::string& name) { return std::filesystem::path(name); }

std::string narrowFromPath(const std::filesystem::path& path) { return path.string(); }

} // namespace zintrel::host
