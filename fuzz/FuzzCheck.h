#pragma once

// Checks inside a fuzz target: a broken rule prints what broke and aborts, so
// that libFuzzer keeps the input as a crash.
namespace zintrel::fuzz {

void check(bool holds, const char* rule);

} // namespace zintrel::fuzz
