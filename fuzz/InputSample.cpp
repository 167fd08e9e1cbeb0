#include "InputSample.h"

namespace zintrel::fuzz {

namespace {

// 32-bit FNV-1a over the bytes.
constexpr std::uint32_t fnvOffset = 2166136261u;
constexpr std::uint32_t fnvPrime = 16777619u;

// The hash with the salt, every bit of it mixed into every other (the
// finaliser of 32-bit MurmurHash3): FNV-1a's low bits depend on the bytes'
// low bits alone, so that two choices by the remainder of one number would
// not be independent.
std::uint32_t salted(std::uint32_t hash, std::uint32_t salt) noexcept {
    std::uint32_t x = hash ^ (salt * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

} // namespace

InputSample::InputSample(const std::uint8_t* data, std::size_t size) noexcept : hash(fnvOffset) {
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * fnvPrime;
    }
}

bool InputSample::oneIn(std::uint32_t n, std::uint32_t salt) const noexcept { return salted(hash, salt) % n == 0; }

} // namespace zintrel::fuzz
