#include "host/kit/LoadedLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <utility>

namespace zintrel::host {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string lastLoadError() { return "error " + std::to_string(GetLastError()); }
#else
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
std::string lastLoadError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}
#endif

template <typename Function>
Function symbolAs(void* handle, const char* name) {
    return reinterpret_cast<Function>(findSymbol(handle, name));
}

} // namespace

void LoadedLibrary::HandleCloser::operator()(void* handle) const noexcept { closeLibrary(handle); }

LoadedLibrary::LoadedLibrary(std::unique_ptr<void, HandleCloser> handle, std::string path,
                             GetModulePropertiesFunction getProperties, MakeModuleFunction make) noexcept
    : handle(std::move(handle)), filePath(std::move(path)), getProperties(getProperties), make(make) {}

LoadedLibrary::~LoadedLibrary() = default;

std::optional<LoadedLibrary> LoadedLibrary::load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no library path given";
        return std::nullopt;
    }
    std::unique_ptr<void, HandleCloser> handle{openLibrary(path)};
    if (!handle) {
        error = path + ": cannot load the library (" + lastLoadError() + ")";
        return std::nullopt;
    }
    const auto getProperties = symbolAs<GetModulePropertiesFunction>(handle.get(), getModulePropertiesName);
    const auto make = symbolAs<MakeModuleFunction>(handle.get(), makeModuleName);
    if (getProperties == nullptr || make == nullptr) {
        error = path + ": the library does not export " +
                (getProperties == nullptr ? getModulePropertiesName : makeModuleName);
        return std::nullopt;
    }
    return LoadedLibrary{std::move(handle), path, getProperties, make};
}

} // namespace zintrel::host
