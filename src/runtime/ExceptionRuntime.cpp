// Keeps the exception machinery of the C++ runtime linked into the DLL working
// when memory has run out, so that an allocation failure inside the library
// can be thrown and caught like any other exception. Windows only.
//
// The MinGW runtime needs memory for two things besides the exception object
// (which, when the heap has none, comes from an emergency store the runtime
// sets aside when the DLL loads):
//
// - Its locks are statically initialised, and the threading library creates
//   each from the heap the first time it is locked. The emergency store's
//   lock is first taken when an exception object cannot be had from the heap,
//   that is, exactly when memory has run out: it cannot be created, the
//   runtime throws to say so, that throw needs the emergency store again, and
//   so on until the stack overflows. The link routes the runtime's calls of
//   pthread_mutex_lock and pthread_mutex_unlock through the two functions
//   below (--wrap): the library is called on one thread at a time, so a lock
//   that cannot be created for lack of memory is taken as held, and releasing
//   a lock that was never created releases nothing. Every lock that could be
//   created works as before.
// - Its first exception sets up, from the heap, the unwinder's tables, the
//   thread-local storage the runtime keeps its per-thread exception
//   bookkeeping in, and that bookkeeping for the thread; without memory the
//   threading library writes through a null pointer there. The library throws
//   only when memory has run out, so its first exception would come just
//   then: loading the DLL throws and catches one, which sets all of it up for
//   the loading thread, where a host loads and first uses a plug-in library.

#include <pthread.h>

extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex);
int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex);
}

namespace {

// A mutex still holding its static initialiser has not been created yet.
bool neverCreated(const pthread_mutex_t* mutex) noexcept {
    const pthread_mutex_t value = *mutex;
    return value == PTHREAD_MUTEX_INITIALIZER || value == PTHREAD_RECURSIVE_MUTEX_INITIALIZER ||
           value == PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;
}

struct MachineryWarmUp {};

[[gnu::noinline]] void throwWarmUp() { throw MachineryWarmUp{}; }

bool throwAndCatchOnce() noexcept {
    try {
        throwWarmUp();
    } catch (const MachineryWarmUp&) {
        return true;
    }
    return false;
}

// Volatile, so that the compiler keeps the throw whose effects are all it is for.
[[maybe_unused]] const volatile bool exceptionMachineryReady = throwAndCatchOnce();

} // namespace

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    const int result = __real_pthread_mutex_lock(mutex);
    if (result != 0 && neverCreated(mutex)) {
        return 0;
    }
    return result;
}

extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
    if (neverCreated(mutex)) {
        return 0;
    }
    return __real_pthread_mutex_unlock(mutex);
}
