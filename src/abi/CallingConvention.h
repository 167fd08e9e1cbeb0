#pragma once

// The calling convention (ZINTREL_CALL) and the export macro (ZINTREL_EXPORT)
// are the C header's: every function that crosses the boundary, in either
// direction, uses the C convention. The C header also refuses any target but
// 32-bit x86, so the records' layout always holds where this compiles.

#include "zintrel/zintrel.h"

#define ZINTREL_ABI_32BIT 1
