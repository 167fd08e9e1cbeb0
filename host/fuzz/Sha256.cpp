#include "host/fuzz/Sha256.h"

#include "host/kit/TextConversion.h"

#include <bit>
#include <fstream>
#include <vector>

namespace zintrel::host {

namespace {

constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

} // namespace

Sha256::Sha256() noexcept
    : state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const unsigned char* block) noexcept {
    std::array<std::uint32_t, 64> schedule{};
    for (int word = 0; word < 16; ++word) {
        schedule[word] =
            static_cast<std::uint32_t>(block[4 * word]) << 24 | static_cast<std::uint32_t>(block[4 * word + 1]) << 16 |
            static_cast<std::uint32_t>(block[4 * word + 2]) << 8 | static_cast<std::uint32_t>(block[4 * word + 3]);
    }
    for (int word = 16; word < 64; ++word) {
        const std::uint32_t early = schedule[word - 15];
        const std::uint32_t late = schedule[word - 2];
        const std::uint32_t s0 = std::rotr(early, 7) ^ std::rotr(early, 18) ^ (early >> 3);
        const std::uint32_t s1 = std::rotr(late, 17) ^ std::rotr(late, 19) ^ (late >> 10);
        schedule[word] = schedule[word - 16] + s0 + schedule[word - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = state;
    for (int round = 0; round < 64; ++round) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t first = h + s1 + choice + roundConstants[round] + schedule[round];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t second = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + first;
        d = c;
        c = b;
        b = a;
        a = first + second;
    }
    const std::array<std::uint32_t, 8> added = {a, b, c, d, e, f, g, h};
    for (std::size_t word = 0; word < 8; ++word) {
        state[word] += added[word];
    }
}

void Sha256::add(std::span<const unsigned char> bytes) noexcept {
    totalBytes += bytes.size();
    for (const unsigned char byte : bytes) {
        pending[pendingBytes++] = byte;
        if (pendingBytes == pending.size()) {
            compress(pending.data());
            pendingBytes = 0;
        }
    }
}

std::string Sha256::hex() noexcept {
    const std::uint64_t bits = totalBytes * 8;
    const unsigned char marker = 0x80;
    add({&marker, 1});
    const unsigned char zero = 0;
    while (pendingBytes != 56) {
        add({&zero, 1});
    }
    unsigned char length[8];
    for (int at = 0; at < 8; ++at) {
        length[at] = static_cast<unsigned char>(bits >> (56 - 8 * at));
    }
    add(length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t word : state) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += digits[(word >> shift) & 0xF];
        }
    }
    return text;
}

std::string Sha256::of(std::span<const unsigned char> bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

std::optional<std::string> Sha256::ofFile(const std::string& path) {
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Sha256 hash;
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.add({reinterpret_cast<const unsigned char*>(buffer.data()), got});
    }
    return hash.hex();
}

} // namespace zintrel::host
