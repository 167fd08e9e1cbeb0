#pragma once

#include <cstddef>
#include <cstdint>

namespace zintrel::fuzz {

// Choices a fuzz target makes for a whole input by a hash of all its bytes,
// for work too costly to do on every input: the same input always makes the
// same choice, so a finding reproduces, but no byte of it can be set to make
// the choice. (A choice read from one byte is one the fuzzer soon learns to
// make every time, and then spends its time on that work alone.)
class InputSample {
public:
    InputSample(const std::uint8_t* data, std::size_t size) noexcept;

    // True for one input in `n` (n > 0); `salt` tells one choice from another.
    bool oneIn(std::uint32_t n, std::uint32_t salt) const noexcept;

private:
    std::uint32_t hash;
};

} // namespace zintrel::fuzz
