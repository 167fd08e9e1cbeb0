#pragma once

#include "abi/Exports.h"
#include "host/EmulatedHost.h"
#include "host/kit/LoadedLibrary.h"
#include "host/PinSurvey.h"
#include "host/SeededRandom.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// What one check works with: the library under test (loaded on first use),
// its own seeded random choices, and the module's pins.
class CheckContext {
public:
    CheckContext(std::string libraryPath, std::uint64_t seed, const std::string& checkName);

    const std::string& libraryPath() const noexcept { return path; }
    // The library, loaded once; a library that cannot be loaded fails the check.
    const LoadedLibrary& library();
    SeededRandom& random() noexcept { return generator; }

    // A detail for the report of a passing check (a measurement, a count).
    void note(const std::string& text);
    const std::string& notes() const noexcept { return noted; }

    // The module's declarations, read once through a processing-side instance
    // of a host of its own.
    const std::vector<DeclaredPin>& declarations();
    // The indices of the pins declared with the GUI flag.
    std::vector<std::int32_t> guiPins();
    // The same, for a check that drives GUI pins: with none declared there is
    // nothing to drive, and the check is skipped.
    std::vector<std::int32_t> guiPinsOrSkip();

    // Bytes from the seed, to fill host-owned records with before a call.
    void fillWithCanary(void* record, std::size_t size);

private:
    std::string path;
    SeededRandom generator;
    std::optional<LoadedLibrary> loaded;
    std::optional<std::vector<DeclaredPin>> surveyed;
    std::string noted;
};

// A new instance of module 0 on the side `type`; a refusal fails the check,
// as "makeModule(0, type)" after what the check was doing (`during`).
void* createdOrFail(EmulatedHost& host, InstanceType type, std::int32_t hostData = 0, const std::string& during = "");

// A count with its noun, singular for one: "1 allocation", "2 allocations".
std::string counted(std::int64_t count, const std::string& noun);

// A host-owned buffer filled with canary bytes, to tell which bytes a call wrote.
class CanaryBuffer {
public:
    CanaryBuffer(CheckContext& context, std::size_t size);
    void* data() noexcept { return bytes.data(); }
    // The first byte that differs from the canary within [from, to), or -1.
    std::int64_t firstChanged(std::size_t from, std::size_t to) const;
    std::uint32_t word(std::size_t offset) const;

private:
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> canary;
};

} // namespace zintrel::host
