// Both sides' host records: their content at creation, what creation sends,
// and what stays put through an instance's life.

#include "abi/Exports.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/CheckFailure.h"
#include "host/CheckSuite.h"
#include "host/ProtocolNames.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zintrel::host {

namespace {

constexpr auto processingType = InstanceType::processing;
constexpr auto guiType = InstanceType::gui;

// The lowest bit is always set, so the value is never 0 and a record whose hostData was left at
// zero cannot pass.
std::int32_t canaryHostData(CheckContext& context) { return static_cast<std::int32_t>(context.random().next() | 1u); }

void expectWord(const std::string& field, std::uint32_t expected, std::uint32_t got) {
    expectTrue(expected == got, field, hex32(expected), hex32(got));
}

void expectSet(const std::string& field, const void* address) {
    expectTrue(address != nullptr, field, "an address", "null");
}

// `offset` is where the bytes start within their record, so that a failure names the position in
// the record: index 5 of an array at offset 32 is reported as byte 37.
template <std::size_t size>
void expectZero(const std::string& field, const std::array<std::uint8_t, size>& bytes, std::size_t offset) {
    const auto nonZero = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte != 0; });
    // The message is built even when every byte is zero, so the iterator is tested again before it
    // is read; reading end() would be undefined.
    expectTrue(nonZero == bytes.end(), field, "zero",
               "byte " + std::to_string(offset + static_cast<std::size_t>(nonZero - bytes.begin())) + " is " +
                   std::to_string(nonZero == bytes.end() ? 0 : *nonZero));
}

// Copies the bytes into a typed value, so that the fields can still be checked after the instance
// has ended. The record must be trivially copyable and at least sizeof(Record) bytes long.
template <typename Record>
Record copyOf(const void* record) {
    Record copy;
    std::memcpy(&copy, record, sizeof copy);
    return copy;
}

void processingRecordIsComplete(CheckContext& context) {
    EmulatedHost host(context.library());
    const std::int32_t hostData = canaryHostData(context);
    void* address = context.createdOrFail(host, processingType, hostData);
    const auto record = copyOf<SEModuleRecord>(address);
    // The instance is ended before the first expectation, so a failed one cannot leave it open.
    // Everything below reads the copy and not the address.
    host.end(address);
    expectWord("magic", seModuleRecordMagic, record.magic);
    expectWord("version", seModuleRecordVersion, static_cast<std::uint32_t>(record.version));
    expectWord("hostData", static_cast<std::uint32_t>(hostData), static_cast<std::uint32_t>(record.hostData));
    expectSet("instance", record.instance);
    // The function fields are turned into pointers only to be compared with null; nothing is
    // called through them.
    expectSet("dispatcher", reinterpret_cast<const void*>(record.dispatcher));
    expectSet("processCode", reinterpret_cast<const void*>(record.processCode));
    expectSet("eventDispatcher", reinterpret_cast<const void*>(record.eventDispatcher));
    expectWord("the reserved word at offset 16", 0, static_cast<std::uint32_t>(record.reserved16));
    // The size comes from the field itself, so the check follows if the reserved area changes its
    // length.
    std::array<std::uint8_t, sizeof record.reserved32> reserved;
    std::memcpy(reserved.data(), record.reserved32, reserved.size());
    expectZero("the reserved words from offset 32", reserved, offsetof(SEModuleRecord, reserved32));
}

void guiRecordIsComplete(CheckContext& context) {
    EmulatedHost host(context.library());
    const std::int32_t hostData = canaryHostData(context);
    void* address = context.createdOrFail(host, guiType, hostData);
    const auto record = copyOf<SEGUIRecord>(address);
    // As on the processing side, the copy is complete before the instance ends, and only the copy
    // is read afterwards.
    host.end(address);
    expectWord("magic", seGuiRecordMagic, record.magic);
    expectWord("version", seGuiRecordVersion, static_cast<std::uint32_t>(record.version));
    expectSet("dispatcher", reinterpret_cast<const void*>(record.dispatcher));
    expectWord("hostData", static_cast<std::uint32_t>(hostData), static_cast<std::uint32_t>(record.hostData));
    expectSet("instance", record.instance);
    std::array<std::uint8_t, sizeof record.reserved> reserved;
    std::memcpy(reserved.data(), record.reserved, reserved.size());
    expectZero("the reserved bytes from offset 20", reserved, offsetof(SEGUIRecord, reserved));
}

void creationSendsNothing(CheckContext& context) {
    EmulatedHost host(context.library());
    for (const InstanceType type : {processingType, guiType}) {
        // A new mark for each type keeps the requests of the first instance out of the count for
        // the second.
        const std::size_t before = host.mark();
        void* record = context.createdOrFail(host, type, canaryHostData(context));
        // Collected before end(), so requests sent while the instance closes are not taken for
        // requests sent by creation.
        const auto requests = host.requestsSince(before);
        host.end(record);
        if (!requests.empty()) {
            const std::int32_t code = requests.front().code;
            fail(std::string("creating a ") + (type == processingType ? "processing" : "GUI") + "-side instance",
                 "no request", counted(static_cast<std::int64_t>(requests.size()), "request") + ", the first " + std::to_string(code));
        }
    }
}

// Every word of a record but the ones the library may rewrite.
void expectRecordKept(const std::string& side, const std::vector<std::uint8_t>& before, const void* record,
                      std::size_t mutableOffset, std::size_t hostDataOffset) {
    // The record is copied once, so all words are compared as they stood at one moment.
    std::vector<std::uint8_t> after(before.size());
    std::memcpy(after.data(), record, after.size());
    // Steps through 4-byte words, so the snapshot's size must be a multiple of 4; otherwise the
    // last memcpy would read past the vector.
    for (std::size_t offset = 0; offset < before.size(); offset += 4) {
        // The one word exempt from the comparison. A caller with nothing to exempt passes the
        // record's size, which the loop never reaches.
        if (offset == mutableOffset) {
            continue;
        }
        std::uint32_t was = 0;
        std::uint32_t now = 0;
        std::memcpy(&was, before.data() + offset, 4);
        std::memcpy(&now, after.data() + offset, 4);
        const std::string field = offset == hostDataOffset ? "hostData" : "the word at offset " + std::to_string(offset);
        expectWord(side + " record after a full life cycle: " + field, was, now);
    }
}

// Takes the bytes of a live record at one moment, as the state that expectRecordKept compares with
// later.
std::vector<std::uint8_t> snapshot(const void* record, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), record, size);
    return bytes;
}

void recordsKeepTheirFields(CheckContext& context) {
    const auto pins = context.guiPins();
    EmulatedHost host(context.library());
    // Pins, pin count and list text are set up before either instance exists, because both halves
    // below run on this one host.
    declareGuiPins(host, context.declarations());
    host.setPinCount(static_cast<std::int32_t>(context.declarations().size()));
    host.setListText(u"one,two,three,four");

    void* processing = context.createdOrFail(host, processingType, canaryHostData(context));
    // Taken right after creation, before any opcode, so a change made by any later step shows up.
    const auto processingBefore = snapshot(processing, sizeof(SEModuleRecord));
    host.dispatch(processing, static_cast<std::int32_t>(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f);
    // The block size travels in the value argument, after an index of 0, and matches the 256 given
    // to walkDeclarations below.
    host.dispatch(processing, static_cast<std::int32_t>(ProcessingOpcode::setBlockSize), 0, 256);
    bool ended = false;
    walkDeclarations(host, processing, 256, ended);
    host.dispatch(processing, static_cast<std::int32_t>(ProcessingOpcode::open));
    host.dispatch(processing, static_cast<std::int32_t>(ProcessingOpcode::processFunctionInfo));
    // Compared while the instance is still alive, since its record may not be read after end().
    // processCode is the word left out.
    expectRecordKept("processing-side", processingBefore, processing, offsetof(SEModuleRecord, processCode),
                     offsetof(SEModuleRecord, hostData));
    host.end(processing);

    void* gui = context.createdOrFail(host, guiType, canaryHostData(context));
    const auto guiBefore = snapshot(gui, sizeof(SEGUIRecord));
    host.dispatch(gui, static_cast<std::int32_t>(GuiOpcode::guiOpcode0), 1);
    // Each GUI pin is reported as changed once, with values drawn anew before it, so that the
    // handler has varied input to work on.
    for (const std::int32_t pin : pins) {
        context.drawGuiValues(host);
        host.dispatch(gui, static_cast<std::int32_t>(GuiOpcode::guiPinChanged), pin);
    }
    host.dispatch(gui, static_cast<std::int32_t>(GuiOpcode::guiOpcode10));
    host.dispatch(gui, static_cast<std::int32_t>(GuiOpcode::guiOpcode0), 0);
    // Passing the record's size as the mutable offset exempts nothing, so every word of the GUI
    // record has to hold.
    expectRecordKept("GUI-side", guiBefore, gui, sizeof(SEGUIRecord), offsetof(SEGUIRecord, hostData));
    host.end(gui);
}

void processFunctionInfoIsTheLibrarysRecord(CheckContext& context) {
    EmulatedHost host(context.library());
    // Both instances stay alive until the last comparison. If the first ended early, its memory
    // could be reused and the second FunctionRef could rightly get the same address.
    void* first = context.createdOrFail(host, processingType, canaryHostData(context));
    void* second = context.createdOrFail(host, processingType, canaryHostData(context));
    // Asks one instance for its ProcessFunctionInfo, checks each word and returns the answer with
    // word 2. Both instances answer with the same address, so word 2 has to be kept at once: the
    // next call may put another instance's FunctionRef there.
    const auto infoOf = [&](void* record) {
        const std::int32_t answer =
            host.dispatch(record, static_cast<std::int32_t>(ProcessingOpcode::processFunctionInfo));
        // The dispatcher's 32-bit answer is itself the address, which presumes that pointers are
        // 32 bits wide.
        const auto* info = reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::intptr_t>(answer));
        expectTrue(info != nullptr, "opcode 13 answer", "the address of a ProcessFunctionInfo record", "0");
        const auto copy = copyOf<ProcessFunctionInfo>(info);
        expectWord("ProcessFunctionInfo word 0", 1, static_cast<std::uint32_t>(copy.one));
        expectWord("ProcessFunctionInfo word 1", sizeof(FunctionRef), static_cast<std::uint32_t>(copy.functionRefSize));
        expectWord("ProcessFunctionInfo word 3", 0, static_cast<std::uint32_t>(copy.zero));
        // Has to come before the copy below, which reads through this pointer.
        expectSet("ProcessFunctionInfo word 2", copy.function);
        const auto function = copyOf<FunctionRef>(copy.function);
        // The record is copied after the opcode, because processCode is the word the library may
        // rewrite and the FunctionRef is compared with its current value.
        const auto recordCopy = copyOf<SEModuleRecord>(record);
        expectWord("the FunctionRef's code word against the record's processCode",
                   static_cast<std::uint32_t>(recordCopy.processCode), static_cast<std::uint32_t>(function.code));
        return std::make_pair(answer, copy.function);
    };
    const auto [firstAnswer, firstFunction] = infoOf(first);
    const auto [secondAnswer, secondFunction] = infoOf(second);
    // The answers must be equal and the FunctionRefs different: with A and B as their addresses,
    // the one record reads {1, 16, A, 0} after the first call and {1, 16, B, 0} after the second.
    expectWord("opcode 13 answer for a second instance", static_cast<std::uint32_t>(firstAnswer),
               static_cast<std::uint32_t>(secondAnswer));
    expectTrue(firstFunction != secondFunction, "word 2 for two instances", "each instance's own FunctionRef",
               "the same address " + hexAddress(firstFunction));
    host.end(second);
    host.end(first);
}

} // namespace

// The descriptions write out magic numbers, versions and sizes that the functions take from
// constants, so a change to a constant needs the matching words changed here.
void addRecordChecks(std::vector<Check>& checks) {
    checks.push_back(moduleCheck("records.processing",
                      "a processing-side record carries magic 0x5345504C, version 1, the host's hostData, its "
                      "instance and function addresses, and zero reserved words",
                      &processingRecordIsComplete));
    checks.push_back(moduleCheck("records.gui",
                      "a GUI-side record carries magic 0x5345504D, version 1, its dispatcher, the host's hostData, "
                      "its instance, and zero reserved bytes",
                      &guiRecordIsComplete));
    checks.push_back(moduleCheck("records.creation-silent", "creating an instance on either side sends no request",
                      &creationSendsNothing));
    checks.push_back(moduleCheck("records.host-data-kept",
                      "hostData, and every record word but processCode, holds its value through a full life cycle",
                      &recordsKeepTheirFields));
    checks.push_back(moduleCheck("records.process-function-info",
                      "opcode 13 answers one record {1, 16, the instance's FunctionRef, 0} whose code word is the "
                      "record's processCode",
                      &processFunctionInfoIsTheLibrarysRecord));
}

} // namespace zintrel::host
