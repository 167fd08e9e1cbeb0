#pragma once

#include <cstdint>
#include <string>

namespace zintrel::host {

class LoadedLibrary;

// Watches the heap allocations a loaded module library makes, and makes chosen
// ones fail, so that the validator can prove a library survives running out of
// memory and releases what it took.
//
// On Linux the emulator itself provides `malloc` and friends, which the library
// (and the C++ runtime it uses) resolves through the process; only allocations
// made while the library's code runs, outside the host's request function, are
// counted. On Windows the library's import table entries for the C library's
// allocation functions (malloc, calloc, realloc, free, the _aligned_ ones,
// strdup and its kin) are pointed at the emulator's, and so are those of the
// C++ and C runtime DLLs the library imports (a shared libstdc++, libgcc_s,
// winpthread, an msvcp or vcruntime), so that every allocation made for the
// library's code is seen, whichever C library DLL provides it.
//
// One monitor serves the whole process. It counts every thread's allocations,
// together and each thread's apart, and a failure is armed for the thread
// that arms it: the validator can make one thread run out of memory while
// the others go on.
class AllocationMonitor {
public:
    struct Counts {
        std::int64_t allocations = 0; // blocks handed out
        std::int64_t frees = 0;       // blocks given back
        std::int64_t failures = 0;    // allocations made to fail
        std::int64_t live() const noexcept { return allocations - frees; }
    };

    // The exception code the Windows monitor ends the process with when the
    // library's code runs its stack down to its last pages while its
    // allocations are refused: a C++ runtime linked into the library that
    // cannot have memory for an exception raises another for that, which
    // needs memory again, until the stack is gone. Told apart from a plain
    // stack overflow, so that the crash line names the cause.
    static constexpr std::uint32_t runtimeOutOfMemoryCode = 0xE07A0001;

    // Makes the library's allocations visible to the monitor. Answers false,
    // with the reason in `why`, when this platform cannot watch them. A
    // library that imports no allocation function is watched, allocating
    // nothing.
    static bool watch(const LoadedLibrary& library, std::string& why);

    // Every thread's allocations.
    static Counts counts() noexcept;
    // The calling thread's: a block given back on another thread than the
    // one it was taken on counts as a free there.
    static Counts threadCounts() noexcept;

    // Makes the calling thread's `k`-th allocation from now (1 for the next)
    // fail; with `persistent`, that one and every one after it on this thread
    // fail until cleared. Other threads' allocations neither fail nor count
    // towards the `k`.
    static void failAllocation(std::int64_t k, bool persistent) noexcept;
    // Clears the calling thread's armed failure.
    static void clearFailure() noexcept;

    // Marks the time the library's code runs on this thread: the host has
    // called into it.
    class LibraryScope {
    public:
        LibraryScope() noexcept;
        ~LibraryScope();
        LibraryScope(const LibraryScope&) = delete;
        LibraryScope& operator=(const LibraryScope&) = delete;

    private:
        bool outer;
    };

    // Marks the time the host's own code runs inside a library call: a
    // request. The host's allocations there are neither counted nor failed.
    class HostScope {
    public:
        HostScope() noexcept;
        ~HostScope();
        HostScope(const HostScope&) = delete;
        HostScope& operator=(const HostScope&) = delete;

    private:
        bool outer;
    };
};

} // namespace zintrel::host
