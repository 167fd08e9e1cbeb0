#pragma once

#include "abi/Exports.h"
#include "host/kit/ImageSpan.h"

#include <memory>
#include <optional>
#include <string>

namespace zintrel::host {

// A module library loaded by path, as the host loads it, with its two exports
// resolved. Unloads the library when it goes out of scope.
class LoadedLibrary {
public:
    // Loads the library at `path` and resolves both exports. The path is made
    // absolute first (against the working folder), so that the file named is
    // the file loaded: a bare or relative name never goes through the
    // loader's search. On failure answers nothing and sets `error` to one line
    // naming the file, by its absolute path, and what is missing.
    static std::optional<LoadedLibrary> load(const std::string& path, std::string& error);

    // `path` made absolute against the working folder, as `load` loads it.
    static std::string absolutePath(const std::string& path);

    LoadedLibrary(LoadedLibrary&&) noexcept = default;
    LoadedLibrary& operator=(LoadedLibrary&&) noexcept = default;
    ~LoadedLibrary();

    GetModulePropertiesFunction getModuleProperties() const noexcept { return getProperties; }
    MakeModuleFunction makeModule() const noexcept { return make; }
    const std::string& path() const noexcept { return filePath; } // absolute
    // The platform's handle on the loaded file (an HMODULE on Windows).
    void* nativeHandle() const noexcept { return handle.get(); }
    // An address inside the loaded image: that of getModuleProperties.
    const void* addressInImage() const noexcept { return reinterpret_cast<const void*>(getProperties); }

    // Whether the image of the library at `path`, which held `addressInImage`
    // while it was loaded, is in the process. Asked once the last handle on it
    // is closed, it tells whether unloading really took the image out: Linux
    // asks the loader by path without loading anything, Windows asks which
    // module, if any, holds the address.
    static bool imageInProcess(const std::string& path, const void* addressInImage) noexcept;

private:
    struct HandleCloser {
        void operator()(void* handle) const noexcept;
    };

    // The platform's loader: opens the file at an absolute path, finds an
    // export, and says why the last open failed.
    static void* openLibrary(const std::string& path);
    static void* findSymbol(void* handle, const char* name);
    static std::string lastLoadError();
    // The memory the open library's file was mapped into; `addressInImage`
    // lies in it. Size 0 when the platform does not tell.
    static ImageSpan imageSpanOf(void* handle, const void* addressInImage) noexcept;

    LoadedLibrary(std::unique_ptr<void, HandleCloser> handle, std::string path,
                  GetModulePropertiesFunction getProperties, MakeModuleFunction make) noexcept;

    std::unique_ptr<void, HandleCloser> handle;
    std::string filePath;
    GetModulePropertiesFunction getProperties;
    MakeModuleFunction make;
};

} // namespace zintrel::host
