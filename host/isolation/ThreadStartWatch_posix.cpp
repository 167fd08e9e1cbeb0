// The process's pthread_create, linked into the program only: the library
// (and the C++ runtime it uses) resolves it here, as it does the allocation
// functions. It hands on to the C library's, through a first frame on the
// new thread that tells the thread census where the thread starts, so that a
// thread the library leaves running is named by its start routine.
#include "host/isolation/ThreadCensus.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// NOLINTBEGIN(bugprone-reserved-identifier): the C library's own names for its allocator.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using Routine = void* (*)(void*);

// The C library's own, found once as the program starts: resolving it
// later might allocate inside a call of the library's.
const CreateFunction nextCreate = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));

// The routine and argument a starting thread takes over. Taken from the C
// library's allocator itself, under the allocation watch: a library's thread
// costs it no block it would be counted or failed for.
struct Handoff {
    Routine routine;
    void* argument;
};

void* startNoted(void* given) {
    const Handoff handoff = *static_cast<Handoff*>(given);
    __libc_free(given);
    zintrel::host::ThreadCensus::noteStart(reinterpret_cast<const void*>(handoff.routine));
    return handoff.routine(handoff.argument);
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, Routine routine, void* argument) {
    const CreateFunction create =
        nextCreate != nullptr ? nextCreate : reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    void* const given = __libc_malloc(sizeof(Handoff));
    if (given == nullptr) {
        return create(thread, attributes, routine, argument);
    }
    *static_cast<Handoff*>(given) = Handoff{routine, argument};
    const int status = create(thread, attributes, &startNoted, given);
    if (status != 0) {
        __libc_free(given);
    }
    return status;
}
