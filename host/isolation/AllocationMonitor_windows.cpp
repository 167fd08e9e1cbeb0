#include "host/isolation/AllocationMonitor.h"

#include "host/isolation/AllocationLedger.h"
#include "host/kit/LoadedLibrary.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace zintrel::host {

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
    // An empty name marks a free slot. The array holds 63 characters and the terminating zero.
    char dll[64];
    // Here and in the fields below, zero means that no import of this function has been redirected
    // yet.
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

// Below this much stack left, a refused allocation raises
// runtimeOutOfMemoryCode: enough for the crash handler to run, and more than
// a few levels of the runtime's nesting take.
constexpr std::uintptr_t lastStackBytes = 64 * 1024;

// Ends the process through the crash handler, before the stack overflows,
// when the library asks for memory that is refused with its stack almost
// gone. The C++ runtime linked into the library (libstdc++ on winpthreads)
// takes heap memory the first time it falls back on its reserve for an
// exception, for the reserve's lock; refused, it raises an exception for
// that too, which asks again, without end. The library's own code that
// recursed that deep while memory is refused would end here too, with the
// same words, which then say too much.
void endIfStackRunsOut() noexcept {
    ULONG_PTR lowest = 0;
    ULONG_PTR highest = 0;
    GetCurrentThreadStackLimits(&lowest, &highest);
    const volatile char here = 0;
    const auto position = reinterpret_cast<std::uintptr_t>(&here);
    if (position > lowest && position - lowest < lastStackBytes) {
        RaiseException(AllocationMonitor::runtimeOutOfMemoryCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
}

// Whether this allocation is made to fail.
bool refused() noexcept {
    if (!allocationLedger.nextAllocationFails()) {
        return false;
    }
    endIfStackRunsOut();
    return true;
}

// A new block from the real function, unless this allocation is made to fail.
template <typename Function, typename... Arguments>
auto allocatedThrough(std::uintptr_t function, Arguments... arguments) {
    using Block = decltype(real<Function>(function)(arguments...));
    if (refused()) {
        return static_cast<Block>(nullptr);
    }
    Block block = real<Function>(function)(arguments...);
    allocationLedger.countAllocation(block);
    return block;
}

// realloc and its kin: no block is a new one; a size of zero gives it back.
template <typename Resize>
void* resized(void* block, std::size_t size, Resize resize) {
    if (block != nullptr && size == 0) {
        allocationLedger.countFree(block);
        return resize();
    }
    if (refused()) {
        return nullptr;
    }
    void* moved = resize();
    if (block == nullptr) {
        allocationLedger.countAllocation(moved);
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

// The product only tells resized() whether the block is being given back; the real function
// receives both numbers unchanged.
template <std::size_t R>
void* __cdecl watchedRecalloc(void* block, std::size_t count, std::size_t size) {
    return resized(block, count * size,
                   [&] { return real<RecallocFunction>(runtimes[R].recalloc)(block, count, size); });
}

// A null block is passed on like any other, but countFree() does not count it.
template <std::size_t R>
void __cdecl watchedFree(void* block) {
    allocationLedger.countFree(block);
    real<FreeFunction>(runtimes[R].free)(block);
}

// The Microsoft order of arguments is size first, then alignment, the reverse of aligned_alloc.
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

// Aligned blocks need their own release function in the Microsoft C library, so this cannot share
// watchedFree, although the ledger counts both alike.
template <std::size_t R>
void __cdecl watchedAlignedFree(void* block) {
    allocationLedger.countFree(block);
    real<FreeFunction>(runtimes[R].alignedFree)(block);
}

// The C library takes the copy's memory inside its own DLL, out of reach of the caller's import
// table, so the block is counted here. Its later free then has an allocation to match.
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
    // The import name is compared exactly, with case and leading underscore.
    const char* name;
    std::uintptr_t replacement;
    // A pointer to member, so that a row names a field and redirect() can apply it to whichever
    // CRuntime it is given.
    std::uintptr_t CRuntime::*original;
};

// Must equal the number of rows in redirectionsFor(). More rows do not compile; fewer would leave
// entries with a null name, which the strcmp in watchImports() cannot take.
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

// Expands to one table per slot, R running from 0 to runtimeSlots - 1, so that the outer index is
// the slot.
template <std::size_t... R>
std::array<std::array<Redirection, watchedFunctions>, runtimeSlots> allRedirections(std::index_sequence<R...>) {
    return {redirectionsFor<R>()...};
}

const std::array<std::array<Redirection, watchedFunctions>, runtimeSlots>& redirections() {
    // Built once, on first use.
    static const auto table = allRedirections(std::make_index_sequence<runtimeSlots>());
    return table;
}

bool sameDll(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// The slot of the C library DLL named `dll`, taken on first sight; -1 when
// every slot is taken.
int runtimeSlot(const char* dll) {
    // Slots fill from the front and are never emptied, so reaching a free one proves the name is
    // not held further on. If msvcrt.dll came first and ucrtbase.dll second, they have slots 0 and
    // 1, and MSVCRT.DLL finds slot 0 again.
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
    static const char* const prefixes[] = {"libstdc++", "libgcc_s", "libwinpthread", "libc++",
                                           "libunwind", "msvcp",    "vcruntime",     "concrt"};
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
    // The import table may be mapped read-only once the module is loaded, and writing to it then
    // would crash.
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous) == 0) {
        return false;
    }
    if (runtime.*redirection.original == 0) {
        runtime.*redirection.original = *slot;
    }
    *slot = redirection.replacement;
    // Puts the old protection back. The call fails without somewhere to store the protection it
    // replaces, so `previous` serves for both.
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

struct ImportWalk {
    // Modules already walked, shared by the whole recursion.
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
                                           "validator can watch (") +
                               std::to_string(runtimeSlots) + ")";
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

// Entries redirected before a problem was met stay redirected when the answer is false.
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

} // namespace zintrel::host
