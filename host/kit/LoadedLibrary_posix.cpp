#include "host/kit/LoadedLibrary.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <filesystem>
#include <system_error>

namespace zintrel::host {

void* LoadedLibrary::openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LoadedLibrary::findSymbol(void* handle, const char* name) { return dlsym(handle, name); }

std::string LoadedLibrary::lastLoadError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

namespace {

// The loaded object whose segments hold `address`: its load bias (what the
// file's addresses are offset by) and the end of its highest segment.
struct SpanSearch {
    std::uintptr_t address = 0;
    ImageSpan found{};
};

int findSpan(dl_phdr_info* object, std::size_t, void* data) {
    auto& search = *static_cast<SpanSearch*>(data);
    std::uintptr_t end = 0;
    bool holds = false;
    for (ElfW(Half) at = 0; at < object->dlpi_phnum; ++at) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[at];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        end = std::max<std::uintptr_t>(end, segment.p_vaddr + segment.p_memsz);
        holds = holds || (search.address >= start && search.address - start < segment.p_memsz);
    }
    if (!holds) {
        return 0;
    }
    search.found = ImageSpan{object->dlpi_addr, end};
    return 1;
}

} // namespace

ImageSpan LoadedLibrary::imageSpanOf(void*, const void* addressInImage) noexcept {
    SpanSearch search{reinterpret_cast<std::uintptr_t>(addressInImage), {}};
    dl_iterate_phdr(&findSpan, &search);
    return search.found;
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
    std::string full = std::filesystem::absolute(path, error).string();
    if (!error && !full.empty() && full.front() == '/') {
        return full;
    }
    // Never a bare name, which the loader would look for on its search path.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

} // namespace zintrel::host
