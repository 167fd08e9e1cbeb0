/*
 * Holds the state one check shares between its steps: the library, its module list and the pin
 * declarations are each obtained on first request and kept, so later requests do not query the
 * library again. Declarations feed the GUI pin list, the slot count and the setup of an honest
 * host. Canary bytes and drawn pin values come from one seeded generator, so the order of calls
 * decides which values a check sees. The canary buffer at the end keeps a second copy of its fill
 * to show what a call wrote.
 */
#include "host/validator/CheckContext.h"

#include "host/kit/BoundedCopy.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"

#include <cstring>
#include <stdexcept>

namespace zintrel::host {

namespace {
// Integer datatypes whose values a module keeps in fewer than 32 bits.
constexpr std::int32_t byteDatatype = 4;
constexpr std::int32_t shortDatatype = 0;
} // namespace

void expectModuleText(const BoundedText& text, const std::string& field) {
    if (text.end == TextEnd::unreadable) {
        // Named for what the module did, not told as a crash of the copy.
        fail(field + " has no zero before unreadable memory", "a NUL-terminated text",
             std::to_string(text.text.size()) + " readable bytes without a zero");
    }
    expectTrue(text.terminated(), field, "a NUL-terminated text", missingZeroWords(text, longestModuleText));
}

// The generator is derived from both the seed and the check's name, so a check's values do not
// depend on which other checks ran.
CheckContext::CheckContext(std::string libraryPath, std::uint64_t seed, const std::string& checkName,
                           std::int32_t module)
    : path(std::move(libraryPath)), generator(SeededRandom::forCheck(seed, checkName)), moduleIndex(module) {}

// Throws rather than failing the check, because a negative index here is a mistake in the
// validator and not in the library.
std::int32_t CheckContext::module() const {
    if (moduleIndex < 0) {
        throw std::logic_error("a library-wide check asked for the module under test");
    }
    return moduleIndex;
}

// The list is stored only once the whole enumeration has passed. The reference stays valid as long
// as the context does.
const std::vector<LibraryModule>& CheckContext::modules() {
    if (enumerated) {
        return *enumerated;
    }
    EmulatedHost host(library());
    std::vector<LibraryModule> found;
    for (std::int32_t index = 0;; ++index) {
        const std::string which = "getModuleProperties(" + std::to_string(index) + ")";
        // Tested before the call, so index 64 is never asked: a library must answer 0 at index 63
        // or earlier, which allows at most 63 modules.
        expectTrue(index < mostModules, which, "0 at an index below " + std::to_string(mostModules),
                   "1 for every index up to it");
        // Zeroed anew for each index, so a field the module leaves unset reads as null and not as
        // the previous module's pointer.
        ModuleProperties properties{};
        const std::int32_t answer = host.getModuleProperties(index, &properties);
        expectTrue(answer == 0 || answer == 1, which, "answer 1 or 0", "answer " + std::to_string(answer));
        if (answer == 0) {
            break;
        }
        BoundedText id = moduleText(properties.id);
        expectModuleText(id, which + ": id");
        BoundedText name = moduleText(properties.name);
        expectModuleText(name, which + ": name");
        found.push_back({index, std::move(id.text), std::move(name.text)});
    }
    expectTrue(!found.empty(), "getModuleProperties(0)", "answer 1: a library has at least one module", "answer 0");
    enumerated = std::move(found);
    return *enumerated;
}

// The dereference at the end relies on `fail` not returning when loading gave nothing.
const LoadedLibrary& CheckContext::library() {
    if (!loaded) {
        std::string error;
        loaded = LoadedLibrary::load(path, error);
        if (!loaded) {
            fail(error, "a library with both exports", "none");
        }
    }
    return *loaded;
}

void CheckContext::note(const std::string& text) { noted += (noted.empty() ? "" : "; ") + text; }

// A survey that does not succeed is kept as an empty list, so it is not tried again and callers
// see a module without pins.
const std::vector<DeclaredPin>& CheckContext::declarations() {
    if (!surveyed) {
        EmulatedHost host(library());
        surveyed = host.surveyDeclarations(module()) ? host.declarations(module()) : std::vector<DeclaredPin>{};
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

// Takes one draw per byte, so changing a buffer's size shifts the random values the check draws
// afterwards.
void CheckContext::fillWithCanary(void* record, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<unsigned char>(generator.next());
    }
}

std::int32_t CheckContext::processingSlots() { return processingSlotCount(declarations()); }

// The pins and the pin count both come from the same kept declarations, so they agree with each
// other. Answers other than the pin count keep their defaults.
void CheckContext::prepareHonestHost(EmulatedHost& host) {
    host.declarePins(module(), declarations());
    host.setAnswers({.pinCount = processingSlots()});
    host.setStartingValues(0.5f, 2, u"one,two,three,four");
}

// Changes the host's pins in place. The wide draw for an integer pin is made even when a value
// from the narrower range is then used, and reordering the draws would change what a given seed
// produces.
void CheckContext::drawGuiValues(EmulatedHost& host, const void* guiRecord) {
    for (HostPin& pin : host.pins(guiRecord)) {
        if (pin.holdsFloat()) {
            pin.setFloat(generator.chance(60) ? generator.position() : generator.anyFloat());
            continue;
        }
        // Mostly values of the datatype's own range, sometimes any 32 bits.
        const auto anyBits = static_cast<std::int32_t>(generator.next());
        switch (pin.datatype()) {
        case byteDatatype: pin.setInt(generator.chance(80) ? generator.between(0, 1) : anyBits); break;
        case shortDatatype: pin.setInt(generator.chance(80) ? generator.between(-3, 40) : anyBits); break;
        default: pin.setInt(generator.chance(50) ? generator.between(-1000, 1000) : anyBits); break;
        }
    }
}

// The failure text names the call with its numbers: with `during` as "reopening", module 3 and
// type code 1, it reads "reopening: makeModule(3, 1)".
void* CheckContext::createdOrFail(EmulatedHost& host, InstanceType type, std::int32_t hostData,
                                  const std::string& during) {
    const auto typeCode = static_cast<std::int32_t>(type);
    void* record = host.makeModule(module(), typeCode, hostData);
    expectTrue(record != nullptr,
               (during.empty() ? "" : during + ": ") + "makeModule(" + std::to_string(module()) + ", " +
                   std::to_string(typeCode) + ")",
               "a record", "null");
    return record;
}

// Only adds an "s", so the noun must form its plural that way; zero takes the plural too, as in "0
// pins".
std::string counted(std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The fill is drawn once and copied, since two separate fills would draw different bytes and every
// comparison would report a change.
CanaryBuffer::CanaryBuffer(CheckContext& context, std::size_t size) : bytes(size), canary(size) {
    context.fillWithCanary(canary.data(), size);
    bytes = canary;
}

// `to` may lie past the end: on a 16-byte buffer, from 12 to 100 looks at bytes 12 to 15. A byte
// overwritten with its own canary value goes unnoticed.
std::int64_t CanaryBuffer::firstChanged(std::size_t from, std::size_t to) const {
    for (std::size_t at = from; at < to && at < bytes.size(); ++at) {
        if (bytes[at] != canary[at]) {
            return static_cast<std::int64_t>(at);
        }
    }
    return -1;
}

// Copies the bytes, so the offset need not be aligned, and reads them in the machine's own byte
// order. The caller must leave four bytes from `offset` within the buffer, as nothing here tests
// it.
std::uint32_t CanaryBuffer::word(std::size_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

} // namespace zintrel::host
