#include "host/fuzz/PortableRandom.h"

namespace zintrel::host {

std::uint64_t PortableRandom::next() noexcept {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    return mixed ^ (mixed >> 31);
}

std::uint32_t PortableRandom::below(std::uint32_t count) noexcept {
    const auto bits = static_cast<std::uint32_t>(next() >> 32);
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(bits) * count) >> 32);
}

std::int64_t PortableRandom::between(std::int64_t low, std::int64_t high) noexcept {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(span == 0 ? next() : next() % span);
}

bool PortableRandom::chance(std::uint32_t numerator, std::uint32_t denominator) noexcept {
    return below(denominator) < numerator;
}

std::uint64_t PortableRandom::derived(std::uint64_t seed, std::uint64_t index) noexcept {
    PortableRandom mixer(seed ^ (index * 0xD1B54A32D192ED03ull));
    mixer.next();
    return mixer.next();
}

} // namespace zintrel::host
