// The module's description and the refusals of both exports.

#include "abi/Exports.h"
#include "abi/ModuleProperties.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"
#include "host/ProtocolNames.h"
#include "host/ReportText.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace zintrel::host {

namespace {

// The host passes a record larger than the library's, to see writes past its end.
constexpr std::size_t recordRoom = 64;
// version is treated as the record's last field: each byte from here to recordEnd counts as
// version. A field added after it would be taken for version by the checks below, and a refusal
// that wrote it would go unnoticed.
constexpr std::size_t versionOffset = offsetof(ModuleProperties, version);
constexpr std::size_t recordEnd = sizeof(ModuleProperties);

std::string offsetText(std::int64_t offset) { return "byte " + std::to_string(offset); }

// Holds the library to leaving the bytes from `from` up to, but not including, `to` as the buffer
// was filled. A negative result of firstChanged means no byte differs; otherwise it is the offset
// the failure names.
void expectUnchanged(const CanaryBuffer& buffer, std::size_t from, std::size_t to, const std::string& what) {
    const std::int64_t changed = buffer.firstChanged(from, to);
    expectTrue(changed < 0, what, "bytes " + std::to_string(from) + " to " + std::to_string(to - 1) + " unchanged",
               offsetText(changed) + " written");
}

// A text of the description, read as every check reads it; empty where it
// may be.
std::string expectText(const char* text, const std::string& field, bool mayBeEmpty) {
    BoundedText read = moduleText(text);
    expectModuleText(read, field);
    expectTrue(mayBeEmpty || !read.text.empty(), field, "a non-empty text", "an empty one");
    // The text is a member of a local, not a local itself, so without the move it would be copied.
    return std::move(read.text);
}

// A library's text as a passing check's note quotes it: at most a line's
// worth. (The report escapes what it holds.)
std::string quoted(const std::string& text) { return "\"" + shortenedText(text, 32) + "\""; }

// Makes no expectation of its own: it takes the modules from context.modules() and passes on their
// names and a note. Modules with the ids echo and gain are listed as 0 "echo", 1 "gain".
void listsItsModules(CheckContext& context) {
    const auto& modules = context.modules();
    std::vector<std::string> names;
    std::string listed;
    for (const LibraryModule& module : modules) {
        names.push_back(module.name);
        listed += (listed.empty() ? "" : ", ") + std::to_string(module.index) + " " + quoted(module.id);
    }
    context.setListedModuleNames(std::move(names));
    context.note(counted(static_cast<std::int64_t>(modules.size()), "module") + ": " + listed);
}

// Lets the library fill a buffer with known content, then judges it in two ways: the texts through
// a typed copy, and the written or unwritten bytes through the buffer itself. The answer is tested
// first, since the fields mean nothing after a refusal.
void describesTheModule(CheckContext& context) {
    const std::int32_t module = context.module();
    const std::string which = "getModuleProperties(" + std::to_string(module) + ")";
    EmulatedHost host(context.library());
    CanaryBuffer buffer(context, recordRoom);
    const std::int32_t answer = host.getModuleProperties(module, static_cast<ModuleProperties*>(buffer.data()));
    expectEqual(which + " answer", 1, answer);
    ModuleProperties properties;
    // Copied into a real ModuleProperties, so the fields are read from an object of that type
    // while the buffer stays as the library left it for the byte tests below.
    std::memcpy(&properties, buffer.data(), sizeof properties);
    const std::string id = expectText(properties.id, which + ": id", false);
    expectText(properties.name, which + ": name", true);
    expectText(properties.about, which + ": about", true);
    // The one test here that wants a change: at least one byte of version must differ from the
    // fill. Its value is not judged, only noted.
    expectTrue(buffer.firstChanged(versionOffset, recordEnd) >= 0, which + ": version", "written",
               "left as the host set it");
    expectUnchanged(buffer, offsetof(ModuleProperties, reserved), offsetof(ModuleProperties, flags),
                    which + ": the word at offset 12");
    // Covers what lies between the record's size and the 64 bytes of room, where a library built
    // with a larger record would write.
    expectUnchanged(buffer, recordEnd, recordRoom, which + ": bytes past the record");
    context.note(quoted(id) + ", version " + std::to_string(properties.version));
}

// Indices that name no module: the first past the last, the one after it,
// negative ones and the ends of the range.
std::vector<std::int32_t> indicesPastTheModules(CheckContext& context) {
    const auto count = static_cast<std::int32_t>(context.modules().size());
    // With two modules this gives 2, 3, -1, -2, INT_MAX and INT_MIN.
    return {count, count + 1, -1, -2, INT_MAX, INT_MIN};
}

void refusesOtherModuleIndices(CheckContext& context) {
    EmulatedHost host(context.library());
    for (const std::int32_t index : indicesPastTheModules(context)) {
        const std::string which = "getModuleProperties(" + std::to_string(index) + ")";
        // A new buffer for each index, so a byte written during one refusal is not blamed on the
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
    struct Refusal {
        std::int32_t module;
        std::int32_t type;
    };
    // Each pair is wrong in one part only: a bad index comes with a valid type, and a bad type
    // with a valid index, so neither refusal can hide behind the other. Three modules give 6 * 2 +
    // 3 * 5 = 27 pairs.
    std::vector<Refusal> refusals;
    for (const std::int32_t index : indicesPastTheModules(context)) {
        refusals.push_back({index, static_cast<std::int32_t>(InstanceType::processing)});
        refusals.push_back({index, static_cast<std::int32_t>(InstanceType::gui)});
    }
    for (const LibraryModule& module : context.modules()) {
        for (const std::int32_t type : {0, 3, -1, INT_MIN, INT_MAX}) {
            refusals.push_back({module.index, type});
        }
    }
    EmulatedHost host(context.library());
    for (const Refusal& refusal : refusals) {
        const std::string which =
            "makeModule(" + std::to_string(refusal.module) + ", " + std::to_string(refusal.type) + ")";
        // Taken before the call, so that only requests sent during this makeModule are counted
        // against it.
        const std::size_t before = host.mark();
        void* record = host.makeModule(refusal.module, refusal.type, 0);
        const auto requests = host.requestsSince(before);
        expectTrue(record == nullptr, which, "null", "record " + hexAddress(record));
        // The arguments are built even when the expectation holds, and front() on an empty list is
        // undefined, hence the second test of empty().
        expectTrue(requests.empty(), which, "no request",
                   requests.empty() ? "" : "request " + std::to_string(requests.front().request));
    }
    context.note(counted(static_cast<std::int64_t>(refusals.size()), "refusal"));
}

} // namespace

// Appends the group in the order its checks are to stand in the list. The names are also what
// patterns and run names refer to, so renaming a check changes how it is selected.
void addDescriptionChecks(std::vector<Check>& checks) {
    checks.push_back(
        libraryCheck("modules.list",
                     "getModuleProperties answers 1 for indices 0, 1, 2, ... up to a first 0, below 64, each with an "
                     "id and a name",
                     &listsItsModules));
    checks.push_back(
        libraryCheck("properties.other-indices",
                     "getModuleProperties for the first index past the last module, the next, negative indices and "
                     "the ends of the range answers 0 and writes nothing but version",
                     &refusesOtherModuleIndices));
    checks.push_back(
        libraryCheck("refusals.make-module",
                     "makeModule past the last module, at negative indices and the ends of the range, and with "
                     "instance types 0, 3, -1 and the ends of the range for each module, answers null and sends no "
                     "request",
                     &refusesUnknownModulesAndTypes));
    // The only per-module check of this group: it reads context.module(), while the three above
    // look at the library as a whole.
    checks.push_back(moduleCheck("properties.module",
                                 "getModuleProperties answers 1 with NUL-terminated texts and a non-empty id, writes "
                                 "version, and leaves the bytes it may not write",
                                 &describesTheModule));
}

} // namespace zintrel::host
