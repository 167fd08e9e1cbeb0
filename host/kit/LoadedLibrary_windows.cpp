#include "host/kit/LoadedLibrary.h"

#include "host/kit/TextConversion.h"

#include <windows.h>

namespace zintrel::host {

namespace {

// Paths travel as UTF-8 and reach Windows as UTF-16, never through the ANSI
// code page, which would best-fit or lose what it cannot hold.
std::wstring wideFromUtf8(const std::string& text) {
    const std::u16string wide = wideFromNarrow(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string utf8FromWide(const std::wstring& text) {
    return narrowFromWideExactly(std::u16string(text.begin(), text.end()));
}

} // namespace

// From the full path only: the DLL's own folder, not the search order, also
// decides where the DLLs it imports come from.
void* LoadedLibrary::openLibrary(const std::string& path) {
    const std::wstring wide = wideFromUtf8(path);
    return wide.empty() ? nullptr
                        : reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* LoadedLibrary::findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

std::string LoadedLibrary::lastLoadError() { return "error " + std::to_string(GetLastError()); }

// A module's handle is its base address, and its headers give the size of
// its image.
ImageSpan LoadedLibrary::imageSpanOf(void* handle, const void*) noexcept {
    const auto base = reinterpret_cast<const unsigned char*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return {};
    }
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) {
        return {};
    }
    return ImageSpan{reinterpret_cast<std::uintptr_t>(base), headers->OptionalHeader.SizeOfImage};
}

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
    const std::wstring wide = wideFromUtf8(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length > 0) {
        std::wstring full(length, L'\0');
        const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
        if (written > 0 && written < length) {
            full.resize(written);
            return utf8FromWide(full);
        }
    }
    return path;
}

} // namespace zintrel::host
