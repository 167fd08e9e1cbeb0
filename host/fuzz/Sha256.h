#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zintrel::host {

// SHA-256, for the library file a reproducer names: the toolchain has no
// hashing library for both 32-bit targets, and this is all the mode needs.
class Sha256 {
public:
    Sha256() noexcept;
    void add(std::span<const unsigned char> bytes) noexcept;
    // The digest of everything added, as 64 lower-case hexadecimal digits;
    // the hash is spent afterwards.
    std::string hex() noexcept;

    static std::string of(std::span<const unsigned char> bytes);
    // The file's digest, or nothing when it cannot be read.
    static std::optional<std::string> ofFile(const std::string& path);

private:
    void compress(const unsigned char* block) noexcept;

    std::array<std::uint32_t, 8> state;
    std::array<unsigned char, 64> pending{};
    std::size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
};

} // namespace zintrel::host
