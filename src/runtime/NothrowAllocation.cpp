// The plug-in library's own nothrow operator new and the operator delete that
// matches it, built into the library only (the test programs that link its
// classes bring allocation functions of their own).
//
// The C++ runtime's nothrow operator new is its throwing one inside a try
// block: when memory has run out it raises an exception, and raising one
// needs memory of its own for the thread's exception state (the per-thread
// data the runtime sets up on a thread's first exception), without which the
// runtime ends the process, or, in the Windows DLL's static runtime on a
// thread other than the one that loaded it, writes through a null pointer.
// These answer null from the C library's heap instead, so that the library
// never raises an exception. Every operator delete of the library goes to the
// same heap, whatever the host program replaced. The symbols stay inside the
// library (it exports its two entry points only), so its calls bind here.

#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
