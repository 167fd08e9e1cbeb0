#pragma once

#include "host/fuzz/FuzzFinding.h"
#include "host/fuzz/FuzzStep.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zintrel::host {

// A failing sequence as a file an author keeps: which tool wrote it, which
// library (its path, file name and SHA-256) and module, the run's seed and
// the sequence's number in it, the steps and what they came to.
struct Reproducer {
    static constexpr const char* format = "zintrel-fuzz-reproducer";

    std::string toolVersion;
    std::string libraryPath;
    std::string libraryFile;
    std::string librarySha256;
    std::int32_t module = 0;
    std::uint64_t seed = 0;
    std::uint64_t number = 0;
    // False when the failure did not come back played alone: the steps are
    // the sequence as generated.
    bool shrunk = false;
    // The module's GUI pins, for the steps' words.
    std::vector<StepPin> pins;
    FuzzSequence sequence;
    FuzzFinding finding;

    nlohmann::ordered_json json() const;
    // The reproducer a document holds; nothing, with `problem` saying why,
    // for one that is no reproducer.
    static std::optional<Reproducer> from(const nlohmann::json& document, std::string& problem);
    static std::optional<Reproducer> read(const std::string& path, std::string& problem);
    // Writes it into `folder` as zintrel-fuzz-SEED-NUMBER.json; the path, or
    // nothing when it cannot be written.
    std::optional<std::string> write(const std::string& folder) const;
};

} // namespace zintrel::host
