#pragma once

// The build puts this in front of every translation unit of the library. The
// library is made only for the 32-bit x86 targets the host runs on: anywhere
// else an address would not fit the records' 32-bit words, and the records'
// layout asserts would be off, so such a build stops here instead of
// compiling into a library that corrupts what it hands the host.

#include "abi/CallingConvention.h"

#if !ZINTREL_ABI_32BIT
#error "the zintrel library is built only for 32-bit x86 targets (g++ -m32, or the i686 MinGW compilers)"
#endif
