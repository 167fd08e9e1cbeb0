#pragma once

// The build puts this in front of every translation unit of the library. The
// library is made only for the 32-bit x86 targets the host runs on: anywhere
// else an address would not fit the records' 32-bit words, and the records'
// layout would be off, so the C header of the contract stops such a build with
// its #error instead of letting it compile into a library that corrupts what
// it hands the host.

#include "zintrel/zintrel.h"
