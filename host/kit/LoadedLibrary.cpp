#include "host/kit/LoadedLibrary.h"

#include "host/kit/ContractJournal.h"

#include <utility>

namespace zintrel::host {

LoadedLibrary::LoadedLibrary(std::unique_ptr<void, HandleCloser> handle, std::string path,
                             GetModulePropertiesFunction getProperties, MakeModuleFunction make) noexcept
    : handle(std::move(handle)), filePath(std::move(path)), getProperties(getProperties), make(make) {}

LoadedLibrary::~LoadedLibrary() = default;

std::optional<LoadedLibrary> LoadedLibrary::load(const std::string& requestedPath, std::string& error) {
    if (requestedPath.empty()) {
        error = "no library path given";
        return std::nullopt;
    }
    const std::string path = absolutePath(requestedPath);
    // The thread's journal, if any, hears of the load: a crash or a hang
    // during it is the library's initialisers', and an address in the
    // image is later told as an offset into the file.
    ContractJournal* const journal = ContractJournal::installed();
    if (journal != nullptr) {
        journal->words().loading = 1;
    }
    std::unique_ptr<void, HandleCloser> handle{openLibrary(path)};
    if (journal != nullptr) {
        journal->words().loading = 0;
    }
    if (!handle) {
        error = path + ": cannot load the library (" + lastLoadError() + ")";
        return std::nullopt;
    }
    const auto getProperties =
        reinterpret_cast<GetModulePropertiesFunction>(findSymbol(handle.get(), getModulePropertiesName));
    const auto make = reinterpret_cast<MakeModuleFunction>(findSymbol(handle.get(), makeModuleName));
    if (getProperties == nullptr || make == nullptr) {
        error = path + ": the library does not export " +
                (getProperties == nullptr ? getModulePropertiesName : makeModuleName);
        return std::nullopt;
    }
    if (journal != nullptr) {
        journal->words().image = imageSpanOf(handle.get(), reinterpret_cast<const void*>(getProperties));
    }
    return LoadedLibrary{std::move(handle), path, getProperties, make};
}

} // namespace zintrel::host
