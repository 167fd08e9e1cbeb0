/* The library's import table entries for the C library's allocation
 * functions are pointed at this program's, which forward to the C library's
 * own unless their thread's allocations are made to fail. A DLL that links
 * its C++ runtime in (as the library does) allocates through the same
 * entries, so the runtime meets the failures too. Each thread's failure
 * lives in thread-local slots of the system's, which need no memory. */

#include "Platform.h"

#include <windows.h>

#include <string.h>

typedef void*(__cdecl* MallocFunction)(size_t);
typedef void*(__cdecl* CallocFunction)(size_t, size_t);
typedef void*(__cdecl* ReallocFunction)(void*, size_t);
typedef void*(__cdecl* RecallocFunction)(void*, size_t, size_t);
typedef void(__cdecl* FreeFunction)(void*);
typedef char*(__cdecl* DuplicateFunction)(const char*);
typedef wchar_t*(__cdecl* WideDuplicateFunction)(const wchar_t*);

/* Holds the calling thread's AllocationFailure as an integer stored in the pointer. A fresh slot
   reads as null in every thread, and null converts to allocationsSucceed, so a thread that never
   calls failAllocations allocates normally. */
static DWORD failureSlot = TLS_OUT_OF_INDEXES;
static DWORD failureCountSlot = TLS_OUT_OF_INDEXES;

/* The C library's own functions, as the import table held them. */
static MallocFunction realMalloc;
static CallocFunction realCalloc;
static ReallocFunction realRealloc;
static RecallocFunction realRecalloc;
static FreeFunction realFree;
static DuplicateFunction realDuplicate;
static WideDuplicateFunction realWideDuplicate;

/* Each replacement asks this once per call. A one-time failure is switched off before returning,
   so with nextAllocationFails the first call answers 1 and the second 0, and the count grows by
   one. */
static int allocationFails(void) {
    const AllocationFailure failure = (AllocationFailure)(INT_PTR)TlsGetValue(failureSlot);
    if (failure == allocationsSucceed) {
        return 0;
    }
    if (failure == nextAllocationFails) {
        TlsSetValue(failureSlot, (void*)(INT_PTR)allocationsSucceed);
    }
    /* The count itself is kept in the slot's pointer, starting from null: three refused
       allocations leave the value 3, which allocationFailures casts back. */
    TlsSetValue(failureCountSlot, (void*)((INT_PTR)TlsGetValue(failureCountSlot) + 1));
    return 1;
}

static void* __cdecl failingMalloc(size_t size) { return allocationFails() ? NULL : realMalloc(size); }

static void* __cdecl failingCalloc(size_t count, size_t size) {
    return allocationFails() ? NULL : realCalloc(count, size);
}

static void* __cdecl failingRealloc(void* block, size_t size) {
    /* Resizing an existing block to zero is a release, so it goes straight through and does not
       use up a pending nextAllocationFails. A refused resize returns null without touching the
       block, which the caller still owns, as with the C library's own realloc. */
    if (block != NULL && size == 0) {
        return realRealloc(block, size);
    }
    return allocationFails() ? NULL : realRealloc(block, size);
}

static void* __cdecl failingRecalloc(void* block, size_t count, size_t size) {
    return allocationFails() ? NULL : realRecalloc(block, count, size);
}

static void __cdecl forwardedFree(void* block) { realFree(block); }

/* The C library allocates the copy inside its own DLL, where the library's import table plays no
   part. Redirecting malloc alone would therefore miss it. */
static char* __cdecl failingDuplicate(const char* text) { return allocationFails() ? NULL : realDuplicate(text); }

static wchar_t* __cdecl failingWideDuplicate(const wchar_t* text) {
    return allocationFails() ? NULL : realWideDuplicate(text);
}

/* An import table slot holds a function's address. It is handled as the
   generic function pointer type, which C converts to and from any other
   function pointer type, so that no function pointer passes through an
   object pointer. */
typedef void (*AnyFunction)(void);

/* `original` points at the matching real... variable, which redirect fills from the import table
   before the replacement can be called. */
typedef struct {
    const char* name;
    AnyFunction replacement;
    AnyFunction* original;
} Redirection;

/* The two spellings of strdup share a replacement and a saved original, so a library that imports
   both must have the same address in both slots, or redirect refuses the second. */
static Redirection redirections[] = {
    {"malloc", (AnyFunction)failingMalloc, (AnyFunction*)&realMalloc},
    {"calloc", (AnyFunction)failingCalloc, (AnyFunction*)&realCalloc},
    {"realloc", (AnyFunction)failingRealloc, (AnyFunction*)&realRealloc},
    {"_recalloc", (AnyFunction)failingRecalloc, (AnyFunction*)&realRecalloc},
    {"free", (AnyFunction)forwardedFree, (AnyFunction*)&realFree},
    {"_strdup", (AnyFunction)failingDuplicate, (AnyFunction*)&realDuplicate},
    {"strdup", (AnyFunction)failingDuplicate, (AnyFunction*)&realDuplicate},
    {"_wcsdup", (AnyFunction)failingWideDuplicate, (AnyFunction*)&realWideDuplicate},
};

static Redirection* redirectionFor(const char* name) {
    for (size_t i = 0; i < sizeof redirections / sizeof redirections[0]; ++i) {
        if (strcmp(redirections[i].name, name) == 0) {
            return &redirections[i];
        }
    }
    return NULL;
}

/* Points one import table slot at the replacement, keeping what it held. */
static int redirect(AnyFunction* slot, Redirection* redirection, const char** why) {
    /* One saved original serves all slots of a function. The first malloc slot finds it null and
       passes, and another slot with the same address passes too. A different address is refused,
       because the replacement could forward to only one of the two. */
    if (*redirection->original != NULL && *redirection->original != *slot) {
        *why = "the library takes allocation functions from two C library DLLs";
        return 0;
    }
    DWORD previous = 0;
    /* Import table pages are usually read-only once the loader is done, so writing without this
       would fault. The original is saved before the slot changes, since the replacement calls
       through it from the first moment. */
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
        *why = "an import table entry cannot be made writable";
        return 0;
    }
    *redirection->original = *slot;
    *slot = redirection->replacement;
    /* Puts the page's former protection back. The last argument must not be null or the call
       fails, so the variable no longer needed receives the discarded value. */
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return 1;
}

int watchAllocations(void* library, const char** why) {
    /* The slots come before any change to the import table, because a replacement reads them as
       soon as it is reachable. For the same reason failAllocations has an effect only after this
       function has run. */
    failureSlot = TlsAlloc();
    failureCountSlot = TlsAlloc();
    if (failureSlot == TLS_OUT_OF_INDEXES || failureCountSlot == TLS_OUT_OF_INDEXES) {
        *why = "no thread-local slot for the failures";
        return 0;
    }
    /* A module handle is the address the image is mapped at, and the offsets in its headers are
       relative to that address. */
    BYTE* base = (BYTE*)library;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports = &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int redirected = 0;
    if (imports->VirtualAddress != 0) {
        for (const IMAGE_IMPORT_DESCRIPTOR* descriptor =
                 (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
             descriptor->Name != 0; ++descriptor) {
            /* Each imported DLL has two parallel arrays. The loader overwrites the one at
               FirstThunk with function addresses, while the one at OriginalFirstThunk keeps the
               names. */
            const DWORD namesOffset =
                descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
            const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + namesOffset);
            IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + descriptor->FirstThunk);
            /* Both pointers must advance together, also on `continue`, so that a name stays paired
               with its own address slot. A zero entry ends the list. */
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                /* An import by ordinal carries no name to look up, and its value must not be read
                   as the offset of one. */
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const IMAGE_IMPORT_BY_NAME* byName = (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
                Redirection* redirection = redirectionFor((const char*)byName->Name);
                if (redirection == NULL) {
                    continue;
                }
                if (!redirect((AnyFunction*)&slots->u1.Function, redirection, why)) {
                    return 0;
                }
                ++redirected;
            }
        }
    }
    /* With nothing redirected, failAllocations would have no effect on the library, so this is
       reported as a failure. */
    if (redirected == 0) {
        *why = "the library imports no allocation function";
        return 0;
    }
    return 1;
}

void failAllocations(AllocationFailure failure) { TlsSetValue(failureSlot, (void*)(INT_PTR)failure); }

long allocationFailures(void) { return (long)(INT_PTR)TlsGetValue(failureCountSlot); }

void* loadLibrary(const char* path) {
    wchar_t widePath[MAX_PATH * 4];
    /* The length -1 converts the terminating zero as well. The buffer has room for 1040 wide
       characters, so a path that needs more yields 0 and the load is refused. */
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, (int)(sizeof widePath / sizeof widePath[0])) == 0) {
        return NULL;
    }
    /* The flag makes the search for the library's own dependencies start in the library's
       directory instead of the program's. It is meant for a full path. */
    return (void*)LoadLibraryExW(widePath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

ExportedFunction findExport(void* library, const char* name) {
    return (ExportedFunction)GetProcAddress((HMODULE)library, name);
}

/* Looks up modules already loaded under these two names and loads nothing itself. A runtime linked
   into another module is not noticed. */
int cppRuntimeLoaded(void) {
    return GetModuleHandleA("libstdc++-6.dll") != NULL || GetModuleHandleA("libgcc_s_dw2-1.dll") != NULL;
}

/* startThread creates the record and joinThread frees it. It has to outlive the thread's start,
   because runThread reads the work and its argument from it. */
struct ThreadHandle {
    HANDLE thread;
    void (*work)(void*);
    void* argument;
};

static DWORD WINAPI runThread(LPVOID handle) {
    ThreadHandle* thread = (ThreadHandle*)handle;
    thread->work(thread->argument);
    return 0;
}

ThreadHandle* startThread(void (*work)(void*), void* argument) {
    ThreadHandle* thread = (ThreadHandle*)HeapAlloc(GetProcessHeap(), 0, sizeof *thread);
    if (thread == NULL) {
        return NULL;
    }
    thread->work = work;
    thread->argument = argument;
    /* The new thread may run before CreateThread returns, so `work` and `argument` are set first.
       The handle is stored only afterwards, so runThread must not rely on it. */
    thread->thread = CreateThread(NULL, 0, runThread, thread, 0, NULL);
    if (thread->thread == NULL) {
        HeapFree(GetProcessHeap(), 0, thread);
        return NULL;
    }
    return thread;
}

/* Waits without limit, then releases the handle and the record, so each ThreadHandle can be joined
   only once. */
void joinThread(ThreadHandle* thread) {
    WaitForSingleObject(thread->thread, INFINITE);
    CloseHandle(thread->thread);
    HeapFree(GetProcessHeap(), 0, thread);
}
