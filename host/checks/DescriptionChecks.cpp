// The module's description and the refusals of both exports.

#include "abi/Exports.h"
#include "abi/ModuleProperties.h"
#include "host/CheckFailure.h"
#include "host/CheckSuite.h"
#include "host/ProtocolNames.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace zintrel::host {

namespace {

// The host passes a record larger than the library's, to see writes past its end.
constexpr std::size_t recordRoom = 64;
// Refusals may write from this offset to the end of the record; the bytes before it must stay as
// they were.
constexpr std::size_t versionOffset = offsetof(ModuleProperties, version);
constexpr std::size_t recordEnd = sizeof(ModuleProperties);
// Limits how far strnlen reads when a text has no NUL.
constexpr std::size_t longestText = 65536;

std::string offsetText(std::int64_t offset) { return "byte " + std::to_string(offset); }

// Checks the half-open range from `from` up to, but not including, `to`, so `to` must be greater
// than `from`. A negative result from firstChanged means that no byte differs.
void expectUnchanged(const CanaryBuffer& buffer, std::size_t from, std::size_t to, const std::string& what) {
    const std::int64_t changed = buffer.firstChanged(from, to);
    expectTrue(changed < 0, what, "bytes " + std::to_string(from) + " to " + std::to_string(to - 1) + " unchanged",
               offsetText(changed) + " written");
}

void expectText(const char* text, const std::string& field, bool mayBeEmpty) {
    // The null test has to come first, since strnlen reads through the pointer.
    expectTrue(text != nullptr, field, "the address of a NUL-terminated text", "null");
    const std::size_t length = strnlen(text, longestText);
    // strnlen returns the limit itself when it finds no NUL, so only a smaller length proves that
    // the text ends.
    expectTrue(length < longestText, field, "a NUL within " + std::to_string(longestText) + " bytes", "none");
    expectTrue(mayBeEmpty || length > 0, field, "a non-empty text", "an empty one");
}

void describesModuleZero(CheckContext& context) {
    EmulatedHost host(context.library());
    CanaryBuffer buffer(context, recordRoom);
    const std::int32_t answer = host.getModuleProperties(0, static_cast<ModuleProperties*>(buffer.data()));
    expectEqual("getModuleProperties(0) answer", 1, answer);
    ModuleProperties properties;
    // Copying the bytes out gives a typed view of the record while the buffer stays as the library
    // left it for the range checks below.
    std::memcpy(&properties, buffer.data(), sizeof properties);
    expectText(properties.id, "id", false);
    expectText(properties.name, "name", true);
    expectText(properties.about, "about", true);
    // One changed byte in this range is enough, so the check needs no knowledge of the version
    // number itself.
    expectTrue(buffer.firstChanged(versionOffset, recordEnd) >= 0, "version", "written", "left as the host set it");
    expectUnchanged(buffer, offsetof(ModuleProperties, reserved), offsetof(ModuleProperties, flags),
                    "the word at offset 12");
    expectUnchanged(buffer, recordEnd, recordRoom, "bytes past the record");
    context.note("module 0 is \"" + std::string(properties.id) + "\", version " + std::to_string(properties.version));
}

void refusesOtherModuleIndices(CheckContext& context) {
    EmulatedHost host(context.library());
    // The neighbours of the valid index 0 come with both ends of the int range, where arithmetic
    // on an index would overflow.
    for (const std::int32_t index : {1, -1, 2, INT_MAX, INT_MIN}) {
        const std::string which = "getModuleProperties(" + std::to_string(index) + ")";
        // A fresh buffer for each index keeps the writes of one call from being blamed on the
        // next.
        CanaryBuffer buffer(context, recordRoom);
        const std::int32_t answer = host.getModuleProperties(index, static_cast<ModuleProperties*>(buffer.data()));
        expectEqual(which + " answer", 0, answer);
        // A refusal may write version, as it is written on every call; nothing else.
        expectUnchanged(buffer, 0, versionOffset, which + ": the fields before version");
        expectUnchanged(buffer, recordEnd, recordRoom, which + ": bytes past the record");
    }
}

void refusesUnknownModulesAndTypes(CheckContext& context) {
    EmulatedHost host(context.library());
    // The first four rows pair a wrong module with the valid types 1 and 2, and the rows with
    // module 0 pair the valid module with a wrong type, so each argument is also refused on its
    // own.
    const struct {
        std::int32_t module;
        std::int32_t type;
    } refusals[] = {{1, 1}, {-1, 1}, {1, 2}, {-1, 2}, {0, 0}, {0, 3}, {0, -1}, {INT_MAX, 1}, {0, INT_MIN}};
    for (const auto& refusal : refusals) {
        const std::string which =
            "makeModule(" + std::to_string(refusal.module) + ", " + std::to_string(refusal.type) + ")";
        // Marked before the call, so that requestsSince returns only what this makeModule sent.
        const std::size_t before = host.mark();
        void* record = host.makeModule(refusal.module, refusal.type, 0);
        const auto requests = host.requestsSince(before);
        expectTrue(record == nullptr, which, "null", "record " + hexAddress(record));
        // The message arguments are evaluated even when the check passes, and front() on an empty
        // vector is undefined, hence the second test of empty().
        expectTrue(requests.empty(), which, "no request",
                   requests.empty() ? "" : "request " + std::to_string(requests.front().code));
    }
}

} // namespace

// Each entry joins an id, the promise in words and the function that tests it; a change to the
// indices or types tried above may need the words changed too.
void addDescriptionChecks(std::vector<Check>& checks) {
    checks.push_back({"properties.module-0",
                      "getModuleProperties(0) answers 1 with NUL-terminated texts and a non-empty id, writes version, "
                      "and leaves the bytes it may not write",
                      &describesModuleZero});
    checks.push_back({"properties.other-indices",
                      "getModuleProperties for indices 1, -1 and others answers 0 and writes nothing but version",
                      &refusesOtherModuleIndices});
    checks.push_back({"refusals.make-module",
                      "makeModule with module index 1 or -1, or instance type 0, 3 or -1, answers null and sends "
                      "no request",
                      &refusesUnknownModulesAndTypes});
}

} // namespace zintrel::host
