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
bool imageLoaded(const std::string&, const void* addressInImage) noexcept {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(addressInImage), &module) != 0;
}
#else
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
std::string lastLoadError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}
bool imageLoaded(const std::string& path, const void*) noexcept {
    // RTLD_NOLOAD hands out a handle only on an image already loaded, and
    // counts it like any other: it is closed again at once.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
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

bool LoadedLibrary::imageInProcess(const std::string& path, const void* addressInImage) noexcept {
    return imageLoaded(path, addressInImage);
}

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
