#include "host/kit/LoadedLibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace zintrel::host {

void* LoadedLibrary::openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LoadedLibrary::findSymbol(void* handle, const char* name) { return dlsym(handle, name); }

std::string LoadedLibrary::lastLoadError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

void LoadedLibrary::HandleCloser::operator()(void* handle) const noexcept { dlclose(handle); }

bool LoadedLibrary::imageInProcess(const std::string& path, const void*) noexcept {
    // RTLD_NOLOAD hands out a handle only on an image already loaded, and
    // counts it like any other: it is closed again at once.
    void* handle = dlopen(absolutePath(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

std::string LoadedLibrary::absolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::error_code error;
    const std::string full = std::filesystem::absolute(path, error).string();
    if (!error && !full.empty() && full.front() == '/') {
        return full;
    }
    // Never a bare name, which the loader would look for on its search path.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

} // namespace zintrel::host
