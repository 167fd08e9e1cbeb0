// The processing side's pin declarations and what opening sends.

#include "abi/Exports.h"
#include "abi/PinProperties.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/KitHost.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"
#include "host/ProtocolNames.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace zintrel::host {

namespace {

// Tests how a module's processing side describes its pins through opcode 6 and how it behaves when
// opened under different host pin counts. The declaration checks hand the module a canary-filled
// record, then compare the bytes and the answer: 1 for a declaration given, 0 for a refusal. The
// opening checks set the host's pin count before creating the instance, send opcode 0 and judge
// the answer, along with either the requests sent or the closing answer. Each check makes its own
// hosts and instances, so none depends on another having run.
constexpr std::size_t recordRoom = 64;
// The check names and messages call this opcode 6.
constexpr auto declarationOpcode = codeNumber(ProcessingOpcode::getPinProperties);

// The fields a declaration may write; everything else in the host's record,
// and past its end, keeps the host's bytes.
constexpr std::size_t writableFields[] = {offsetof(PinProperties, variableAddress), offsetof(PinProperties, direction),
                                          offsetof(PinProperties, datatype), offsetof(PinProperties, name),
                                          offsetof(PinProperties, flags)};

// Each field counts as four bytes, the name pointer included, so this fits a build with 32-bit
// pointers. A field at offset 8 would cover bytes 8 to 11, and byte 12 would be writable only if
// another field began there.
bool isWritable(std::size_t offset) {
    for (const std::size_t field : writableFields) {
        if (offset >= field && offset < field + 4) {
            return true;
        }
    }
    return false;
}

// Asks for declarations from index 0 upwards until the module answers 0. If indices 0 to 2 are
// accepted and 3 is refused, the note reports 3 declarations, since the refused index equals the
// number accepted before it.
void walkStopsAndWritesOnlyDeclarations(CheckContext& context) {
    EmulatedHost host(context.library());
    void* record = context.createdOrFail(host, InstanceType::processing);
    // The limit turns a module that never refuses into a failure instead of an endless walk.
    for (std::int32_t index = 0; index < KitHost::defaultDeclarationLimit; ++index) {
        const std::string which = "declaration " + std::to_string(index);
        CanaryBuffer buffer(context, recordRoom);
        const std::int32_t answer = host.dispatch(record, declarationOpcode, index, 0, buffer.data());
        // A refusal is handled first because it is held to a stricter rule: not even the writable
        // fields may change.
        if (answer == 0) {
            const std::int64_t changed = buffer.firstChanged(0, recordRoom);
            expectTrue(changed < 0, which + " (refused)", "the host's record untouched",
                       "byte " + std::to_string(changed) + " written");
            context.note(counted(index, "declaration"));
            host.end(record);
            return;
        }
        expectTrue(answer == 1, which, "answer 1 or 0", "answer " + std::to_string(answer));
        // Bytes are tested one at a time because firstChanged reports only the first change in its
        // range. Over the whole record, a permitted write near the start would hide a forbidden
        // one after it.
        for (std::size_t offset = 0; offset < recordRoom; ++offset) {
            if (!isWritable(offset) && buffer.firstChanged(offset, offset + 1) >= 0) {
                fail(which, "only variableAddress, direction, datatype, name and flags written",
                     "byte " + std::to_string(offset) + " written");
            }
        }
        PinProperties declaration;
        // Copies the raw bytes into a real PinProperties before its fields are read. recordRoom
        // must stay at least as large as that structure.
        std::memcpy(&declaration, buffer.data(), sizeof declaration);
        // This has to come before the length test, since strnlen may not be given a null pointer.
        expectTrue(declaration.name != nullptr, which + ": name", "the address of a NUL-terminated text", "null");
        constexpr std::size_t longestName = DeclaredPin::longestName;
        // strnlen returns its limit when it finds no NUL, so equality means failure. The longest
        // name that passes has longestName - 1 characters.
        expectTrue(strnlen(declaration.name, longestName) < longestName, which + ": name",
                   "a NUL within " + std::to_string(longestName) + " bytes", "none");
    }
    fail("the opcode 6 walk", "a refusal within " + std::to_string(KitHost::defaultDeclarationLimit) + " declarations",
         "every one answered 1");
}

// The number of declarations is also the first index past the last one. With 3 declarations the
// indices tried are 3, 4, -1, -2 and the two ends of the 32-bit range, all on one instance, so a
// refusal must not spoil the next.
void refusedDeclarationsLeaveTheRecord(CheckContext& context) {
    const auto count = static_cast<std::int32_t>(context.declarations().size());
    EmulatedHost host(context.library());
    void* record = context.createdOrFail(host, InstanceType::processing);
    for (const std::int32_t index : {count, count + 1, -1, -2, INT_MIN, INT_MAX}) {
        const std::string which = "declaration " + std::to_string(index);
        CanaryBuffer buffer(context, recordRoom);
        const std::int32_t answer = host.dispatch(record, declarationOpcode, index, 0, buffer.data());
        expectTrue(answer == 0, which, "answer 0", "answer " + std::to_string(answer));
        const std::int64_t changed = buffer.firstChanged(0, recordRoom);
        expectTrue(changed < 0, which, "the host's record untouched", "byte " + std::to_string(changed) + " written");
    }
    host.end(record);
}

// Takes a new host and instance for each count. A module that sends nothing while opening passes;
// one that sends a request missing from the processing-side table does not.
void openingSendsOnlyModuleRequests(CheckContext& context) {
    for (std::int32_t count = 0; count <= 8; ++count) {
        const std::string which = "opening with a host pin count of " + std::to_string(count);
        EmulatedHost host(context.library());
        host.setAnswers({.pinCount = count});
        void* record = context.createdOrFail(host, InstanceType::processing);
        // The mark comes after creation and the requests are collected before the instance ends,
        // so only those sent during opcode 0 are judged.
        const std::size_t before = host.mark();
        const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::open));
        const auto requests = host.requestsSince(before);
        // Ended before anything is judged, so a failed expectation below does not leave the
        // instance open.
        host.end(record);
        expectTrue(answer == 0, which, "answer 0", "answer " + std::to_string(answer));
        for (const LogEntry& request : requests) {
            expectTrue(codeIn(processingRequests, request.request).has_value(), which, "only processing-side requests",
                       "request " + std::to_string(request.request));
        }
    }
}

// Opening with a pin count far beyond what any module declares: the module
// may refuse to build a table that large, but must answer, let nothing out and
// end, each within the check's time.
void openingSurvivesHugePinCounts(CheckContext& context) {
    // INT_MAX also strains size arithmetic: a table of 4-byte entries would need 8589934588 bytes,
    // more than 32 bits can count. The memory check with hostile answers leaves this count out and
    // relies on it being tried here.
    for (const std::int32_t count : {1000, 100000, INT_MAX}) {
        const std::string which = "opening with a host pin count of " + std::to_string(count);
        EmulatedHost host(context.library());
        host.setAnswers({.pinCount = count});
        void* record = context.createdOrFail(host, InstanceType::processing, 0, which);
        const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::open));
        // A module that declines to build the table must still answer 0 to opcode 0, and then 1
        // when it is ended.
        expectTrue(answer == 0, which, "answer 0", "answer " + std::to_string(answer));
        const std::int32_t ended = host.end(record);
        expectTrue(ended == 1, which + ", then opcode 1", "answer 1", "answer " + std::to_string(ended));
    }
    context.note("pin counts 1000, 100000 and 2147483647");
}

} // namespace

// The pin counts in these descriptions are written by hand, so they must be kept in step with the
// loops above.
void addPinChecks(std::vector<Check>& checks) {
    checks.push_back(
        moduleCheck("pins.declaration-walk",
                    "the opcode 6 walk on canary-filled records ends at the first refusal, writes only the fields "
                    "a declaration may write, and gives NUL-terminated names",
                    &walkStopsAndWritesOnlyDeclarations));
    checks.push_back(
        moduleCheck("pins.refused-declarations",
                    "opcode 6 past the last declaration, and for negative indices, answers 0 and leaves the host's "
                    "record untouched",
                    &refusedDeclarationsLeaveTheRecord));
    checks.push_back(
        moduleCheck("pins.open-pin-counts",
                    "opening with host pin counts 0 to 8 answers 0 and sends only requests a module may send",
                    &openingSendsOnlyModuleRequests));
    checks.push_back(moduleCheck("pins.open-huge-counts",
                                 "opening with host pin counts 1000, 100000 and 2147483647 answers 0 within the "
                                 "timeout, and the instance ends",
                                 &openingSurvivesHugePinCounts));
}

} // namespace zintrel::host
