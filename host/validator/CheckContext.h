#pragma once

#include "abi/Exports.h"
#include "host/EmulatedHost.h"
#include "host/kit/BoundedCopy.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/LoadedLibrary.h"
#include "host/validator/SeededRandom.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// A module the library describes, as getModuleProperties answered for its index.
struct LibraryModule {
    std::int32_t index;
    std::string id;
    std::string name;
};

// What one check works with: the library under test (loaded on first use),
// its own seeded random choices, the module it tests and that module's pins.
class CheckContext {
public:
    // The most modules the validator looks for: a library that answers for
    // every index up to this one is not ending its list.
    static constexpr std::int32_t mostModules = 64;

    // `module` is the index a per-module check tests, or -1 for a
    // library-wide check.
    CheckContext(std::string libraryPath, std::uint64_t seed, const std::string& checkName, std::int32_t module);

    const std::string& libraryPath() const noexcept { return path; }
    // The module under test; a library-wide check that asks fails.
    std::int32_t module() const;
    // The library's modules: getModuleProperties for 0, 1, 2, ... until it
    // answers 0. A library without one, or that answers for `mostModules`
    // indices, or answers anything but 0 and 1, fails the check.
    const std::vector<LibraryModule>& modules();
    // The names of the library's modules, by index, that the check listing
    // them hands on with its result: the validator runs the per-module checks
    // for these modules.
    void setListedModuleNames(std::vector<std::string> names) { listedNames = std::move(names); }
    const std::vector<std::string>& listedModuleNames() const noexcept { return listedNames; }
    // The library, loaded once; a library that cannot be loaded fails the check.
    const LoadedLibrary& library();
    SeededRandom& random() noexcept { return generator; }

    // A detail for the report of a passing check (a measurement, a count).
    void note(const std::string& text);
    const std::string& notes() const noexcept { return noted; }

    // The declarations of the module under test, read once through a
    // processing-side instance of a host of its own.
    const std::vector<DeclaredPin>& declarations();
    // The indices of the pins declared with the GUI flag.
    std::vector<std::int32_t> guiPins();
    // The same, for a check that drives GUI pins: with none declared there is
    // nothing to drive, and the check is skipped.
    std::vector<std::int32_t> guiPinsOrSkip();
    // How many processing-side pin slots the declarations ask for: the pin
    // count an honest host answers.
    std::int32_t processingSlots();
    // Sets up a host as an honest one for the module: its declarations, the
    // processing side's pin count, and for new GUI-side instances a short
    // list text.
    void prepareHonestHost(EmulatedHost& host);

    // Gives every GUI pin of a GUI-side instance a value of its datatype's
    // kind from the seed: a float for datatype 6, an integer otherwise.
    void drawGuiValues(EmulatedHost& host, const void* guiRecord);

    // Bytes from the seed, to fill host-owned records with before a call.
    void fillWithCanary(void* record, std::size_t size);

    // A new instance of the module under test on the side `type`; a refusal
    // fails the check, as "makeModule(module, type)" after what the check was
    // doing (`during`).
    void* createdOrFail(EmulatedHost& host, InstanceType type, std::int32_t hostData = 0,
                        const std::string& during = "");

private:
    std::string path;
    SeededRandom generator;
    std::int32_t moduleIndex;
    std::optional<LoadedLibrary> loaded;
    std::optional<std::vector<LibraryModule>> enumerated;
    std::optional<std::vector<DeclaredPin>> surveyed;
    std::string noted;
    std::vector<std::string> listedNames;
};

// Each way the host answers request 17's first call, the honest one among
// them, with the words a check's line uses for it.
struct TextCountCase {
    TextCountAnswer answer;
    const char* name;
};
inline constexpr TextCountCase textCountCases[] = {{TextCountAnswer::negative, "-1"},
                                                   {TextCountAnswer::zero, "0"},
                                                   {TextCountAnswer::honest, "an honest count"},
                                                   {TextCountAnswer::huge, "0x7FFFFFFF"},
                                                   {TextCountAnswer::unterminated, "a text without its zero"}};

// Fails the check unless `text`, a module's own text read with
// `moduleText`, ended at its zero: "FIELD has no zero before unreadable
// memory" when it ran into memory that cannot be read, otherwise what it
// was instead (null, or no zero within the bound).
void expectModuleText(const BoundedText& text, const std::string& field);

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
