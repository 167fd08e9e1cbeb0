/* The process's allocation functions are this program's: a library the
 * program loads resolves malloc and its kin through the process, and so does
 * the C++ runtime it brings. Each forwards to the C library's own unless its
 * thread's allocations are made to fail. */

/* NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's switch for its GNU extensions (RTLD_DEFAULT). */
#define _GNU_SOURCE
#include "Platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#if !defined(__SANITIZE_ADDRESS__)

/* NOLINTBEGIN(bugprone-reserved-identifier): the C library's own names for its allocator. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);
/* NOLINTEND(bugprone-reserved-identifier) */

/* Static thread-local storage of the program itself: set up with each thread,
 * never from the heap. */
static _Thread_local AllocationFailure threadFailure;
static _Thread_local long threadFailures;

static int allocationFails(void) {
    if (threadFailure == allocationsSucceed) {
        return 0;
    }
    if (threadFailure == nextAllocationFails) {
        threadFailure = allocationsSucceed;
    }
    ++threadFailures;
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t size) { return allocationFails() ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return allocationFails() ? NULL : __libc_calloc(count, size); }

void* realloc(void* block, size_t size) {
    if (block != NULL && size == 0) {
        return __libc_realloc(block, size);
    }
    return allocationFails() ? NULL : __libc_realloc(block, size);
}

void free(void* block) { __libc_free(block); }

void failAllocations(AllocationFailure failure) { threadFailure = failure; }

long allocationFailures(void) { return threadFailures; }

int watchAllocations(void* library, const char** why) {
    (void)library;
    (void)why;
    return 1;
}

#define threadRecordAllocate __libc_malloc
#define threadRecordFree __libc_free

#else

/* The address sanitizer brings the process's allocator: it cannot be
 * replaced here, and nothing is made to fail. */
void failAllocations(AllocationFailure failure) { (void)failure; }

long allocationFailures(void) { return 0; }

int watchAllocations(void* library, const char** why) {
    (void)library;
    *why = "the address sanitizer owns the process's allocator";
    return 0;
}

#define threadRecordAllocate malloc
#define threadRecordFree free

#endif

void* loadLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

ExportedFunction findExport(void* library, const char* name) {
    /* dlsym answers an object pointer; POSIX guarantees it holds a function's. */
    void* address = dlsym(library, name);
    ExportedFunction function;
    memcpy(&function, &address, sizeof function);
    return function;
}

int cppRuntimeLoaded(void) { return dlsym(RTLD_DEFAULT, "__cxa_get_globals") != NULL; }

struct ThreadHandle {
    pthread_t thread;
    void (*work)(void*);
    void* argument;
};

static void* runThread(void* handle) {
    ThreadHandle* thread = handle;
    thread->work(thread->argument);
    return NULL;
}

ThreadHandle* startThread(void (*work)(void*), void* argument) {
    ThreadHandle* thread = threadRecordAllocate(sizeof *thread);
    if (thread == NULL) {
        return NULL;
    }
    thread->work = work;
    thread->argument = argument;
    if (pthread_create(&thread->thread, NULL, runThread, thread) != 0) {
        threadRecordFree(thread);
        return NULL;
    }
    return thread;
}

void joinThread(ThreadHandle* thread) {
    pthread_join(thread->thread, NULL);
    threadRecordFree(thread);
}
