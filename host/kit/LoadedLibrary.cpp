#include "host/kit/LoadedLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <system_error>
#include <utility>

namespace zintrel::host {

namespace {

#if defined(_WIN32)
std::wstring wideFromAnsi(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.pop_back(); // the terminating zero
    return wide;
}

// From the full path only: the DLL's own folder, not the search order, also
// decides where the DLLs it imports come from.
void* openLibrary(const std::string& path) {
    const std::wstring wide = wideFromAnsi(path);
    return wide.empty() ? nullptr
                        : reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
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
    return imageLoaded(absolutePath(path), addressInImage);
}

std::string LoadedLibrary::absolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
#if defined(_WIN32)
    const DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (length > 0) {
        std::string full(length, '\0');
        const DWORD written = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
        if (written > 0 && written < length) {
            full.resize(written);
            return full;
        }
    }
    return path;
#else
    std::error_code error;
    const std::string full = std::filesystem::absolute(path, error).string();
    if (!error && !full.empty() && full.front() == '/') {
        return full;
    }
    // Never a bare name, which the loader would look for on its search path.
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

std::optional<LoadedLibrary> LoadedLibrary::load(const std::string& requestedPath, std::string& error) {
    if (requestedPath.empty()) {
        error = "no library path given";
        return std::nullopt;
    }
    const std::string path = absolutePath(requestedPath);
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
