#pragma once

#include <cstdint>

namespace zintrel::host {

// The fuzz mode's one source of random choices: SplitMix64, with our own
// mapping of its numbers onto ranges, so that a seed gives the same choices
// with every compiler and standard library (the standard distributions do
// not promise that).
class PortableRandom {
public:
    explicit PortableRandom(std::uint64_t seed) noexcept : state(seed) {}

    // The next 64 random bits.
    std::uint64_t next() noexcept;
    // A number in [0, count); 0 for a count of 0. The high half of a 32-bit
    // number times the count: a bias of at most count / 2^32.
    std::uint32_t below(std::uint32_t count) noexcept;
    // A number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) noexcept;
    // True with the chance `numerator` in `denominator`.
    bool chance(std::uint32_t numerator, std::uint32_t denominator) noexcept;

    // A seed of its own for item `index` of what `seed` makes, so that each
    // sequence of a run is made from the run's seed and its number alone.
    static std::uint64_t derived(std::uint64_t seed, std::uint64_t index) noexcept;

private:
    std::uint64_t state;
};

} // namespace zintrel::host
