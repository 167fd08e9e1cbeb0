/*
 * Gives a check lazily made, cached resources: the library is loaded on the first library() call,
 * and declarations() builds on it with a survey that guiPins() then filters. Failures and skips
 * leave through fail, expectTrue and skip rather than return values. Canary bytes come from the
 * check's own seeded generator.
 */
#include "host/CheckContext.h"

#include "host/CheckFailure.h"
#include "host/CheckSkipped.h"

#include <cstring>

namespace zintrel::host {

CheckContext::CheckContext(std::string libraryPath, std::uint64_t seed, const std::string& checkName)
    : path(std::move(libraryPath)), generator(SeededRandom::forCheck(seed, checkName)) {}

const LoadedLibrary& CheckContext::library() {
    if (!loaded) {
        std::string error;
        // A failed load leaves `loaded` empty, so the dereference below relies on fail not
        // returning.
        loaded = LoadedLibrary::load(path, error);
        if (!loaded) {
            fail(error, "a library with both exports", "none");
        }
    }
    return *loaded;
}

void CheckContext::note(const std::string& text) { noted += (noted.empty() ? "" : "; ") + text; }

const std::vector<DeclaredPin>& CheckContext::declarations() {
    if (!surveyed) {
        EmulatedHost host(library());
        // An empty survey is cached too, so it is not repeated; the list outlives this temporary
        // host.
        surveyed = surveyDeclarations(host);
    }
    return *surveyed;
}

std::vector<std::int32_t> CheckContext::guiPins() {
    std::vector<std::int32_t> pins;
    for (const DeclaredPin& pin : declarations()) {
        if (pin.isGuiPin()) {
            pins.push_back(pin.index);
        }
    }
    return pins;
}

std::vector<std::int32_t> CheckContext::guiPinsOrSkip() {
    std::vector<std::int32_t> pins = guiPins();
    if (pins.empty()) {
        skip("the module declares no GUI pin");
    }
    return pins;
}

void CheckContext::fillWithCanary(void* record, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (std::size_t at = 0; at < size; ++at) {
        // One draw per byte, so filling a record shifts the random choices the check makes
        // afterwards.
        bytes[at] = static_cast<unsigned char>(generator.next());
    }
}

void* createdOrFail(EmulatedHost& host, InstanceType type, std::int32_t hostData, const std::string& during) {
    const auto typeCode = static_cast<std::int32_t>(type);
    void* record = host.makeModule(0, typeCode, hostData);
    expectTrue(record != nullptr, (during.empty() ? "" : during + ": ") + "makeModule(0, " + std::to_string(typeCode) + ")",
               "a record", "null");
    return record;
}

std::string counted(std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

CanaryBuffer::CanaryBuffer(CheckContext& context, std::size_t size) : bytes(size), canary(size) {
    context.fillWithCanary(canary.data(), size);
    bytes = canary;
}

std::int64_t CanaryBuffer::firstChanged(std::size_t from, std::size_t to) const {
    // Stops at the buffer's end even if `to` lies beyond it. A byte overwritten with its own
    // canary value counts as unchanged.
    for (std::size_t at = from; at < to && at < bytes.size(); ++at) {
        if (bytes[at] != canary[at]) {
            return static_cast<std::int64_t>(at);
        }
    }
    return -1;
}

std::uint32_t CanaryBuffer::word(std::size_t offset) const {
    std::uint32_t value = 0;
    // memcpy allows an unaligned offset; the caller keeps offset + 4 within the buffer.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

} // namespace zintrel::host
