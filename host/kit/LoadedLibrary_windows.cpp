#include "host/kit/LoadedLibrary.h"

#include <windows.h>

namespace zintrel::host {

namespace {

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

} // namespace

// From the full path only: the DLL's own folder, not the search order, also
// decides where the DLLs it imports come from.
void* LoadedLibrary::openLibrary(const std::string& path) {
    const std::wstring wide = wideFromAnsi(path);
    return wide.empty() ? nullptr
                        : reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* LoadedLibrary::findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

std::string LoadedLibrary::lastLoadError() { return "error " + std::to_string(GetLastError()); }

void LoadedLibrary::HandleCloser::operator()(void* handle) const noexcept { FreeLibrary(static_cast<HMODULE>(handle)); }

bool LoadedLibrary::imageInProcess(const std::string&, const void* addressInImage) noexcept {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(addressInImage), &module) != 0;
}

std::string LoadedLibrary::absolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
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
}

} // namespace zintrel::host
