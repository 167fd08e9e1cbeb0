/* What the C host needs of its platform: loading a library by path, threads,
 * and allocations of the loaded library made to fail on one thread. One file
 * per platform implements it. */
#ifndef ZINTREL_C_HOST_PLATFORM_H
#define ZINTREL_C_HOST_PLATFORM_H

#include <stddef.h>

/* Loads the library at `path` and finds an export by name; null when either
 * cannot be had. */
typedef void (*ExportedFunction)(void);
void* loadLibrary(const char* path);
ExportedFunction findExport(void* library, const char* name);

/* Whether the C++ runtime is in the process yet (its exception support is
 * looked for). */
int cppRuntimeLoaded(void);

/* Puts the library's allocations under this program's control: from then on
 * each thread can make them fail. 0 when they cannot be reached (and why). */
int watchAllocations(void* library, const char** why);

typedef enum {
    allocationsSucceed,  /* as the allocator answers */
    nextAllocationFails, /* the thread's next allocation, and no other */
    everyAllocationFails /* every allocation of the thread until told otherwise */
} AllocationFailure;

/* Applies to the calling thread only; every other thread allocates as before. */
void failAllocations(AllocationFailure failure);
/* The allocations made to fail on the calling thread so far. */
long allocationFailures(void);

/* Runs `work(argument)` on a new thread; joinThread waits for it. */
typedef struct ThreadHandle ThreadHandle;
ThreadHandle* startThread(void (*work)(void*), void* argument);
void joinThread(ThreadHandle* thread);

#endif
