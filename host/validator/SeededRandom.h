#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zintrel::host {

// The validator's one source of random choices. The same seed gives the same
// sequence on every platform and compiler (no standard distribution is used),
// so a seed printed by a failing run reproduces it anywhere.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) noexcept : state(seed) {}

    // A generator of its own for one named check, so that running the check
    // alone (`--only`) makes the same choices as running the whole suite.
    static SeededRandom forCheck(std::uint64_t seed, std::string_view checkName) noexcept;

    std::uint32_t next() noexcept;
    // A number from `low` to `high`, both included.
    std::int32_t between(std::int32_t low, std::int32_t high) noexcept;
    // An index into `count` things (at least one), drawn as `between` draws.
    std::size_t index(std::size_t count) noexcept {
        return static_cast<std::size_t>(between(0, static_cast<std::int32_t>(count) - 1));
    }
    bool chance(int percent) noexcept { return between(0, 99) < percent; }
    // Any float, with the awkward ones (zeros, infinities, NaN, subnormals,
    // the ends of the range) more often than chance would give them.
    float anyFloat() noexcept;
    // A float from 0 to 1, mostly, and sometimes just outside.
    float position() noexcept;

private:
    std::uint64_t state;
};

} // namespace zintrel::host
