#include "host/AllocationMonitor.h"

#include "host/kit/LoadedLibrary.h"

#include <cstddef>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zintrel::host {

namespace {

// Plain data only: the Linux allocation functions below run before any
// constructor does, so this state must be ready at load.
struct MonitorState {
    bool insideLibrary;        // Linux: the library's code is running, outside a request
    std::int64_t allocations;
    std::int64_t frees;
    std::int64_t failures;
    std::int64_t countdown;    // 0: no failure armed; else allocations left until the failing one
    bool persistent;
    bool failing;
};

MonitorState state{};

// Decides the fate of one allocation the library asks for.
[[maybe_unused]] bool nextAllocationFails() noexcept {
    if (state.failing) {
        ++state.failures;
        return true;
    }
    if (state.countdown > 0 && --state.countdown == 0) {
        state.failing = state.persistent;
        ++state.failures;
        return true;
    }
    return false;
}

[[maybe_unused]] void countAllocation(const void* block) noexcept {
    if (block != nullptr) {
        ++state.allocations;
    }
}

[[maybe_unused]] void countFree(const void* block) noexcept {
    if (block != nullptr) {
        ++state.frees;
    }
}

} // namespace

AllocationMonitor::Counts AllocationMonitor::counts() noexcept {
    return Counts{state.allocations, state.frees, state.failures};
}

void AllocationMonitor::failAllocation(std::int64_t k, bool persistent) noexcept {
    state.countdown = k;
    state.persistent = persistent;
    state.failing = false;
}

void AllocationMonitor::clearFailure() noexcept {
    state.countdown = 0;
    state.persistent = false;
    state.failing = false;
}

AllocationMonitor::LibraryScope::LibraryScope() noexcept : outer(state.insideLibrary) { state.insideLibrary = true; }
AllocationMonitor::LibraryScope::~LibraryScope() { state.insideLibrary = outer; }

AllocationMonitor::HostScope::HostScope() noexcept : outer(state.insideLibrary) { state.insideLibrary = false; }
AllocationMonitor::HostScope::~HostScope() { state.insideLibrary = outer; }

#if defined(_WIN32)

namespace {

using MallocFunction = void*(__cdecl*)(std::size_t);
using CallocFunction = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFunction = void*(__cdecl*)(void*, std::size_t);
using FreeFunction = void(__cdecl*)(void*);

// The C library's own functions, as the library's import table held them.
MallocFunction realMalloc = nullptr;
CallocFunction realCalloc = nullptr;
ReallocFunction realRealloc = nullptr;
FreeFunction realFree = nullptr;

void* __cdecl watchedMalloc(std::size_t size) {
    if (nextAllocationFails()) {
        return nullptr;
    }
    void* block = realMalloc(size);
    countAllocation(block);
    return block;
}

void* __cdecl watchedCalloc(std::size_t count, std::size_t size) {
    if (nextAllocationFails()) {
        return nullptr;
    }
    void* block = realCalloc(count, size);
    countAllocation(block);
    return block;
}

void* __cdecl watchedRealloc(void* block, std::size_t size) {
    if (block == nullptr) {
        return watchedMalloc(size);
    }
    if (size == 0) {
        countFree(block);
        return realRealloc(block, size);
    }
    if (nextAllocationFails()) {
        return nullptr;
    }
    return realRealloc(block, size);
}

void __cdecl watchedFree(void* block) {
    countFree(block);
    realFree(block);
}

// Points one import table slot at `replacement`, keeping what it held.
template <typename Function>
void redirect(std::uintptr_t* slot, Function replacement, Function& original) {
    if (reinterpret_cast<std::uintptr_t>(replacement) == *slot) {
        return; // already watched
    }
    DWORD previous = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous) == 0) {
        return;
    }
    original = reinterpret_cast<Function>(*slot);
    *slot = reinterpret_cast<std::uintptr_t>(replacement);
    VirtualProtect(slot, sizeof *slot, previous, &previous);
}

// Walks the module's import descriptors and redirects every entry named after
// one of the four allocation functions, whichever C library DLL provides it.
int redirectAllocationImports(HMODULE module) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return 0;
    }
    int redirected = 0;
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const DWORD namesOffset =
            descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesOffset);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            auto* slot = reinterpret_cast<std::uintptr_t*>(&slots->u1.Function);
            if (std::strcmp(name, "malloc") == 0) {
                redirect(slot, &watchedMalloc, realMalloc);
            } else if (std::strcmp(name, "calloc") == 0) {
                redirect(slot, &watchedCalloc, realCalloc);
            } else if (std::strcmp(name, "realloc") == 0) {
                redirect(slot, &watchedRealloc, realRealloc);
            } else if (std::strcmp(name, "free") == 0) {
                redirect(slot, &watchedFree, realFree);
            } else {
                continue;
            }
            ++redirected;
        }
    }
    return redirected;
}

} // namespace

bool AllocationMonitor::watch(const LoadedLibrary& library, std::string& why) {
    redirectAllocationImports(static_cast<HMODULE>(library.nativeHandle()));
    if (realMalloc == nullptr || realFree == nullptr) {
        why = "the library imports no malloc and free that the validator could watch";
        return false;
    }
    return true;
}

#elif defined(__SANITIZE_ADDRESS__)

// The address sanitizer brings an allocator of its own, and the C++ runtime's
// operator new goes straight to it: the library's allocations cannot be seen.
bool AllocationMonitor::watch(const LoadedLibrary&, std::string& why) {
    why = "the validator cannot watch allocations in a build with the address sanitizer";
    return false;
}

#else

bool AllocationMonitor::watch(const LoadedLibrary&, std::string& why) {
    // Another allocator (a memory checker, say) may have taken the place of
    // the process's allocation functions, or of operator new: then nothing the
    // library allocates is seen, and a sweep would prove nothing. The library
    // resolves operator new as the emulator does, so one probe tells.
    const std::int64_t before = state.allocations;
    {
        LibraryScope probe;
        void* block = ::operator new(16);
        ::operator delete(block);
    }
    if (state.allocations == before) {
        why = "the validator cannot watch allocations: another allocator has replaced malloc or operator new in "
              "this process";
        return false;
    }
    return true;
}

#endif

} // namespace zintrel::host

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

// The process's allocation functions. The library and the C++ runtime resolve
// them here; they hand on to the C library's own entry points and count, or
// fail, what the library asks for while its code runs.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

using zintrel::host::countAllocation;
using zintrel::host::countFree;
using zintrel::host::nextAllocationFails;
using zintrel::host::state;

bool watched() noexcept { return state.insideLibrary; }

// Counts a block handed out while the library's code runs.
void* counted(bool isWatched, void* block) noexcept {
    if (isWatched) {
        countAllocation(block);
    }
    return block;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) {
    if (block == nullptr) {
        return malloc(size);
    }
    const bool isWatched = watched();
    if (size == 0) {
        if (isWatched) {
            countFree(block);
        }
        return __libc_realloc(block, size);
    }
    if (isWatched && nextAllocationFails()) {
        return nullptr;
    }
    return __libc_realloc(block, size);
}

void free(void* block) {
    if (watched()) {
        countFree(block);
    }
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    const bool isWatched = watched();
    if (isWatched && nextAllocationFails()) {
        return nullptr;
    }
    return counted(isWatched, __libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return 22; // EINVAL
    }
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        return 12; // ENOMEM
    }
    *result = block;
    return 0;
}

} // extern "C"

#endif
