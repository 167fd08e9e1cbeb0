/*
 * Turns a 64-bit state into integers and floats with a few multiplications and shifts. Each draw
 * comes down to next(), which moves the state on, so an added or removed draw changes what
 * follows. The float draws choose a kind of value by percentage before making it.
 */
#include "host/validator/SeededRandom.h"

#include <bit>
#include <limits>

namespace zintrel::host {

SeededRandom SeededRandom::forCheck(std::uint64_t seed, std::string_view checkName) noexcept {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : checkName) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return SeededRandom(seed ^ hash);
}

std::uint32_t SeededRandom::next() noexcept {
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

std::int32_t SeededRandom::between(std::int32_t low, std::int32_t high) noexcept {
    // Widened first, so INT_MIN to INT_MAX gives 4294967296 without overflow. With `high` one
    // below `low` the span is 0 and the remainder below divides by zero.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    const std::uint64_t draw = (static_cast<std::uint64_t>(next()) << 32) | next();
    return static_cast<std::int32_t>(low + static_cast<std::int64_t>(draw % span));
}

float SeededRandom::anyFloat() noexcept {
    using limits = std::numeric_limits<float>;
    const float awkward[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             limits::infinity(),
                             -limits::infinity(),
                             limits::quiet_NaN(),
                             limits::denorm_min(),
                             limits::max(),
                             limits::lowest(),
                             limits::min(),
                             1e-7f,
                             0.99999994f};
    if (chance(30)) {
        return awkward[index(std::size(awkward))];
    }
    // Half of the remaining 70 percent, so 35 percent are positions and 35 percent raw bit
    // patterns, NaNs among them.
    if (chance(50)) {
        return position();
    }
    return std::bit_cast<float>(next());
}

float SeededRandom::position() noexcept {
    // The divisor is the largest draw, so 1.0 itself can come up.
    const double unit = static_cast<double>(next()) / 4294967295.0;
    if (chance(10)) {
        // Stretches 0 to 1 over -1 to 2.
        return static_cast<float>(unit * 3.0 - 1.0);
    }
    return static_cast<float>(unit);
}

} // namespace zintrel::host
