#pragma once

#include "host/kit/LoadedLibrary.h"

#include <cstddef>
#include <cstdint>

namespace zintrel::bench {

// What the check before timing compared.
struct FloorAgreement {
    std::size_t texts = 0;
    std::size_t changes = 0;
    std::uint32_t seed = 0; // of the random texts and values
};

// The true floors must write what the library writes, or their times bound
// nothing. Runs pin changes of the library's instance and of both true floors
// (the zeroing one and the sentinel one),
// each on its lean host with the same text and starting values, over the
// edge texts (the corners of both forms and of number reading, lengths about
// the pass's steps and the end of the stack buffer, zeros inside the text,
// characters whose low or high byte is a "," or a zero) and over random texts
// and values from a fixed seed, on pins 0, 1 and two the module lacks, and
// compares what each wrote and how often. Throws std::runtime_error naming the
// first change that differs: its text, pin and values, and both writes.
FloorAgreement checkFloorAgreement(const host::LoadedLibrary& library);

} // namespace zintrel::bench
