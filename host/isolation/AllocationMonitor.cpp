#include "host/isolation/AllocationMonitor.h"

#include "host/kit/LoadedLibrary.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
using AlignedMallocFunction = void*(__cdecl*)(std::size_t, std::size_t);
using AlignedOffsetMallocFunction = void*(__cdecl*)(std::size_t, std::size_t, std::size_t);
using AlignedReallocFunction = void*(__cdecl*)(void*, std::size_t, std::size_t);
using RecallocFunction = void*(__cdecl*)(void*, std::size_t, std::size_t);
using DuplicateFunction = char*(__cdecl*)(const char*);
using WideDuplicateFunction = wchar_t*(__cdecl*)(const wchar_t*);

// One C library DLL the watched code takes its allocations from, with its own
// functions as the import tables held them. Plain data: addresses only.
struct CRuntime {
    char dll[64];
    std::uintptr_t malloc;
    std::uintptr_t calloc;
    std::uintptr_t realloc;
    std::uintptr_t recalloc;
    std::uintptr_t free;
    std::uintptr_t alignedMalloc;
    std::uintptr_t alignedOffsetMalloc;
    std::uintptr_t alignedRealloc;
    std::uintptr_t alignedFree;
    std::uintptr_t duplicate;
    std::uintptr_t wideDuplicate;
};

// As many C libraries as one process plausibly mixes (msvcrt, ucrtbase and
// its api-ms-win-crt forwarders, an msvcr of some version).
constexpr std::size_t runtimeSlots = 6;
CRuntime runtimes[runtimeSlots]{};

template <typename Function>
Function real(std::uintptr_t address) {
    return reinterpret_cast<Function>(address);
}

// A new block from the real function, unless this allocation is made to fail.
template <typename Function, typename... Arguments>
auto allocatedThrough(std::uintptr_t function, Arguments... arguments) {
    using Block = decltype(real<Function>(function)(arguments...));
    if (nextAllocationFails()) {
        return static_cast<Block>(nullptr);
    }
    Block block = real<Function>(function)(arguments...);
    countAllocation(block);
    return block;
}

// realloc and its kin: no block is a new one; a size of zero gives it back.
template <typename Resize>
void* resized(void* block, std::size_t size, Resize resize) {
    if (block != nullptr && size == 0) {
        countFree(block);
        return resize();
    }
    if (nextAllocationFails()) {
        return nullptr;
    }
    void* moved = resize();
    if (block == nullptr) {
        countAllocation(moved);
    }
    return moved;
}

// The emulator's stand-ins for runtime R's functions.
template <std::size_t R>
void* __cdecl watchedMalloc(std::size_t size) {
    return allocatedThrough<MallocFunction>(runtimes[R].malloc, size);
}

template <std::size_t R>
void* __cdecl watchedCalloc(std::size_t count, std::size_t size) {
    return allocatedThrough<CallocFunction>(runtimes[R].calloc, count, size);
}

template <std::size_t R>
void* __cdecl watchedRealloc(void* block, std::size_t size) {
    return resized(block, size, [&] { return real<ReallocFunction>(runtimes[R].realloc)(block, size); });
}

template <std::size_t R>
void* __cdecl watchedRecalloc(void* block, std::size_t count, std::size_t size) {
    return resized(block, count * size,
                   [&] { return real<RecallocFunction>(runtimes[R].recalloc)(block, count, size); });
}

template <std::size_t R>
void __cdecl watchedFree(void* block) {
    countFree(block);
    real<FreeFunction>(runtimes[R].free)(block);
}

template <std::size_t R>
void* __cdecl watchedAlignedMalloc(std::size_t size, std::size_t alignment) {
    return allocatedThrough<AlignedMallocFunction>(runtimes[R].alignedMalloc, size, alignment);
}

template <std::size_t R>
void* __cdecl watchedAlignedOffsetMalloc(std::size_t size, std::size_t alignment, std::size_t offset) {
    return allocatedThrough<AlignedOffsetMallocFunction>(runtimes[R].alignedOffsetMalloc, size, alignment, offset);
}

template <std::size_t R>
void* __cdecl watchedAlignedRealloc(void* block, std::size_t size, std::size_t alignment) {
    return resized(block, size,
                   [&] { return real<AlignedReallocFunction>(runtimes[R].alignedRealloc)(block, size, alignment); });
}

template <std::size_t R>
void __cdecl watchedAlignedFree(void* block) {
    countFree(block);
    real<FreeFunction>(runtimes[R].alignedFree)(block);
}

template <std::size_t R>
char* __cdecl watchedDuplicate(const char* text) {
    return allocatedThrough<DuplicateFunction>(runtimes[R].duplicate, text);
}

template <std::size_t R>
wchar_t* __cdecl watchedWideDuplicate(const wchar_t* text) {
    return allocatedThrough<WideDuplicateFunction>(runtimes[R].wideDuplicate, text);
}

template <typename Function>
std::uintptr_t address(Function function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

// An allocation function by its import name: the emulator's stand-in for
// runtime R, and where runtime R keeps the real one.
struct Redirection {
    const char* name;
    std::uintptr_t replacement;
    std::uintptr_t CRuntime::*original;
};

constexpr std::size_t watchedFunctions = 13;

template <std::size_t R>
std::array<Redirection, watchedFunctions> redirectionsFor() {
    return {{{"malloc", address(&watchedMalloc<R>), &CRuntime::malloc},
             {"calloc", address(&watchedCalloc<R>), &CRuntime::calloc},
             {"realloc", address(&watchedRealloc<R>), &CRuntime::realloc},
             {"_recalloc", address(&watchedRecalloc<R>), &CRuntime::recalloc},
             {"free", address(&watchedFree<R>), &CRuntime::free},
             {"_aligned_malloc", address(&watchedAlignedMalloc<R>), &CRuntime::alignedMalloc},
             {"_aligned_offset_malloc", address(&watchedAlignedOffsetMalloc<R>), &CRuntime::alignedOffsetMalloc},
             {"_aligned_realloc", address(&watchedAlignedRealloc<R>), &CRuntime::alignedRealloc},
             {"_aligned_free", address(&watchedAlignedFree<R>), &CRuntime::alignedFree},
             {"_strdup", address(&watchedDuplicate<R>), &CRuntime::duplicate},
             {"strdup", address(&watchedDuplicate<R>), &CRuntime::duplicate},
             {"_wcsdup", address(&watchedWideDuplicate<R>), &CRuntime::wideDuplicate},
             {"wcsdup", address(&watchedWideDuplicate<R>), &CRuntime::wideDuplicate}}};
}

template <std::size_t... R>
std::array<std::array<Redirection, watchedFunctions>, runtimeSlots> allRedirections(std::index_sequence<R...>) {
    return {redirectionsFor<R>()...};
}

const std::array<std::array<Redirection, watchedFunctions>, runtimeSlots>& redirections() {
    static const auto table = allRedirections(std::make_index_sequence<runtimeSlots>());
    return table;
}

bool sameDll(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// The slot of the C library DLL named `dll`, taken on first sight; -1 when
// every slot is taken.
int runtimeSlot(const char* dll) {
    for (std::size_t slot = 0; slot < runtimeSlots; ++slot) {
        if (runtimes[slot].dll[0] == '\0') {
            lstrcpynA(runtimes[slot].dll, dll, sizeof runtimes[slot].dll);
            return static_cast<int>(slot);
        }
        if (sameDll(runtimes[slot].dll, dll)) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

// The C++ and C runtime DLLs whose own allocations are the library's: the
// validator follows the library's imports into them and watches theirs.
bool isLanguageRuntime(const char* dll) {
    static const char* const prefixes[] = {"libstdc++", "libgcc_s", "libwinpthread", "libc++", "libunwind",
                                           "msvcp",     "vcruntime", "concrt"};
    for (const char* prefix : prefixes) {
        const std::size_t length = std::strlen(prefix);
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, dll, static_cast<int>(std::min(std::strlen(dll), length)),
                           prefix, static_cast<int>(length)) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

// Points one import table slot at `replacement`, keeping what it held.
bool redirect(std::uintptr_t* slot, const Redirection& redirection, CRuntime& runtime) {
    if (redirection.replacement == *slot) {
        return true; // already watched
    }
    DWORD previous = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous) == 0) {
        return false;
    }
    if (runtime.*redirection.original == 0) {
        runtime.*redirection.original = *slot;
    }
    *slot = redirection.replacement;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

struct ImportWalk {
    std::vector<HMODULE> visited;
    std::string problem; // why the library's allocations cannot all be seen
};

// Redirects every import of `module` named after an allocation function,
// whichever C library DLL provides it, and follows its imports into the
// language runtime DLLs.
void watchImports(HMODULE module, ImportWalk& walk) {
    if (module == nullptr || std::find(walk.visited.begin(), walk.visited.end(), module) != walk.visited.end()) {
        return;
    }
    walk.visited.push_back(module);
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return;
    }
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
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
            const auto& table = redirections().front();
            const auto found = std::find_if(table.begin(), table.end(), [name](const Redirection& redirection) {
                return std::strcmp(redirection.name, name) == 0;
            });
            if (found == table.end()) {
                continue;
            }
            const int slot = runtimeSlot(dll);
            if (slot < 0) {
                walk.problem = std::string("the library takes its allocations from more C runtime DLLs than the "
                                           "validator can watch (") + std::to_string(runtimeSlots) + ")";
                continue;
            }
            const auto index = static_cast<std::size_t>(found - table.begin());
            auto* entry = reinterpret_cast<std::uintptr_t*>(&slots->u1.Function);
            if (!redirect(entry, redirections()[static_cast<std::size_t>(slot)][index],
                          runtimes[static_cast<std::size_t>(slot)])) {
                walk.problem = std::string("the validator cannot redirect the import of ") + name + " from " + dll;
            }
        }
        if (isLanguageRuntime(dll)) {
            watchImports(GetModuleHandleA(dll), walk);
        }
    }
}

} // namespace

bool AllocationMonitor::watch(const LoadedLibrary& library, std::string& why) {
    ImportWalk walk;
    watchImports(static_cast<HMODULE>(library.nativeHandle()), walk);
    if (!walk.problem.empty()) {
        why = walk.problem;
        return false;
    }
    // A library that imports no allocation function allocates nothing on the
    // heap the validator could lose track of: it is watched, with nothing to see.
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
