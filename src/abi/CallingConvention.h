#pragma once

// The one place that states how the host and the library call each other.
//
// Every function that crosses the boundary, in either direction, uses the C
// calling convention: the caller pushes the arguments and removes them again.
// That is what lets a host call the process function with arguments the
// function never reads, and what keeps the exported names undecorated.

#if defined(_WIN32)
#define ZINTREL_CALL __cdecl
#define ZINTREL_EXPORT __declspec(dllexport)
#elif defined(__i386__)
#define ZINTREL_CALL __attribute__((cdecl))
#define ZINTREL_EXPORT __attribute__((visibility("default")))
#else
// Non-x86 or 64-bit builds (fuzzing, tooling) have a single C convention.
#define ZINTREL_CALL
#define ZINTREL_EXPORT __attribute__((visibility("default")))
#endif

// The records are laid out for the 32-bit targets the host runs on; their
// offsets are pinned there and nowhere else.
#if defined(__i386__) || defined(_M_IX86)
#define ZINTREL_ABI_32BIT 1
#else
#define ZINTREL_ABI_32BIT 0
#endif
