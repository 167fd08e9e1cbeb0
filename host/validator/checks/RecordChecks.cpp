// Both sides' host records: their content at creation, what creation sends,
// and what stays put through an instance's life.

#include "abi/Exports.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSkipped.h"
#include "host/validator/CheckSuite.h"
#include "host/validator/LibraryImage.h"
#include "host/ProtocolNames.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace zintrel::host {

namespace {

// Drives a loaded library through EmulatedHost and compares the records it hands out with the
// layouts and constants of the ABI headers. The check bodies make instances with createdOrFail,
// copy or snapshot their records, dispatch opcodes and report differences through the expect
// helpers; addRecordChecks lists them as named checks. What passes between steps lies in each
// check's own host: a request log, read from a mark, and a list of breaches. Order matters:
// records are read while their instances live, snapshots come before the calls they judge, and a
// mark is set before the requests it delimits.
constexpr auto processingType = InstanceType::processing;
constexpr auto guiType = InstanceType::gui;

// Setting the lowest bit keeps the value from being zero, so a record whose hostData was left at
// zero cannot pass for one that kept it. A draw of 0x10 becomes 0x11; an odd draw stays as it is.
std::int32_t canaryHostData(CheckContext& context) { return static_cast<std::int32_t>(context.random().next() | 1u); }

// Callers cast signed fields to unsigned, which keeps their bits: a hostData of -1 is compared as
// 0xFFFFFFFF.
void expectWord(const std::string& field, std::uint32_t expected, std::uint32_t got) {
    expectTrue(expected == got, field, hex32(expected), hex32(got));
}

// Tells null from non-null and no more. Whether eventDispatcher and processCode lead into the
// library is left to entryPointsLieInTheImage.
void expectSet(const std::string& field, const void* address) {
    expectTrue(address != nullptr, field, "an address", "null");
}

// offset is where the bytes begin in the record, so the message gives a position in the record and
// not in the array: with offset 32, a non-zero byte at index 5 is reported as byte 37.
template <std::size_t size>
void expectZero(const std::string& field, const std::array<std::uint8_t, size>& bytes, std::size_t offset) {
    const auto nonZero = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte != 0; });
    // The text is built before expectTrue is entered, on passing input too, so the end iterator
    // must not be dereferenced; the conditional puts 0 in its place.
    expectTrue(nonZero == bytes.end(), field, "zero",
               "byte " + std::to_string(offset + static_cast<std::size_t>(nonZero - bytes.begin())) + " is " +
                   std::to_string(nonZero == bytes.end() ? 0 : *nonZero));
}

// Record must be trivially copyable, and sizeof(Record) bytes must be readable at the address. The
// copy outlives the instance, which the two completeness checks rely on.
template <typename Record>
Record copyOf(const void* record) {
    Record copy{};
    std::memcpy(&copy, record, sizeof copy);
    return copy;
}

// Copies the record, ends the instance and then compares, so that a mismatch does not leave the
// instance alive in the library.
void processingRecordIsComplete(CheckContext& context) {
    EmulatedHost host(context.library());
    const std::int32_t hostData = canaryHostData(context);
    void* address = context.createdOrFail(host, processingType, hostData);
    const auto record = copyOf<SEModuleRecord>(address);
    host.end(address);
    expectWord("magic", seModuleRecordMagic, record.magic);
    expectWord("version", seModuleRecordVersion, static_cast<std::uint32_t>(record.version));
    expectWord("hostData", static_cast<std::uint32_t>(hostData), static_cast<std::uint32_t>(record.hostData));
    expectSet("instance", record.instance);
    expectSet("dispatcher", reinterpret_cast<const void*>(record.dispatcher));
    expectSet("processCode", reinterpret_cast<const void*>(record.processCode));
    expectSet("eventDispatcher", reinterpret_cast<const void*>(record.eventDispatcher));
    expectWord("the reserved word at offset 16", 0, static_cast<std::uint32_t>(record.reserved16));
    // The array takes its size from the field, so it follows a change of reserved32 in the header,
    // and offsetof gives expectZero the matching start.
    std::array<std::uint8_t, sizeof record.reserved32> reserved{};
    std::memcpy(reserved.data(), record.reserved32, reserved.size());
    expectZero("the reserved words from offset 32", reserved, offsetof(SEModuleRecord, reserved32));
}

// Takes the same steps as processingRecordIsComplete on the GUI layout, which has one function
// address to find, the dispatcher, in place of three.
void guiRecordIsComplete(CheckContext& context) {
    EmulatedHost host(context.library());
    const std::int32_t hostData = canaryHostData(context);
    void* address = context.createdOrFail(host, guiType, hostData);
    const auto record = copyOf<SEGUIRecord>(address);
    host.end(address);
    expectWord("magic", seGuiRecordMagic, record.magic);
    expectWord("version", seGuiRecordVersion, static_cast<std::uint32_t>(record.version));
    expectSet("dispatcher", reinterpret_cast<const void*>(record.dispatcher));
    expectWord("hostData", static_cast<std::uint32_t>(hostData), static_cast<std::uint32_t>(record.hostData));
    expectSet("instance", record.instance);
    std::array<std::uint8_t, sizeof record.reserved> reserved{};
    std::memcpy(reserved.data(), record.reserved, reserved.size());
    expectZero("the reserved bytes from offset 20", reserved, offsetof(SEGUIRecord, reserved));
}

void creationSendsNothing(CheckContext& context) {
    EmulatedHost host(context.library());
    for (const InstanceType type : {processingType, guiType}) {
        // One host serves both sides, so the mark keeps what the first instance logged out of the
        // second one's count.
        const std::size_t before = host.mark();
        void* record = context.createdOrFail(host, type, canaryHostData(context));
        // Read before host.end, so a request sent while the instance ends is not counted against
        // its creation.
        const auto requests = host.requestsSince(before);
        host.end(record);
        if (!requests.empty()) {
            const std::int32_t code = requests.front().request;
            fail(std::string("creating a ") + (type == processingType ? "processing" : "GUI") + "-side instance",
                 "no request",
                 counted(static_cast<std::int64_t>(requests.size()), "request") + ", the first " +
                     std::to_string(code));
        }
    }
}

// Every word of a record but the ones the library may rewrite.
void expectRecordKept(const std::string& what, const std::vector<std::uint8_t>& before, const void* record,
                      std::size_t mutableOffset, std::size_t hostDataOffset) {
    // The record must still be alive, and the size must be a multiple of four because each step
    // below copies a whole word: a snapshot of 32 bytes is compared at offsets 0, 4 and so on to
    // 28.
    std::vector<std::uint8_t> after(before.size());
    std::memcpy(after.data(), record, after.size());
    for (std::size_t offset = 0; offset < before.size(); offset += 4) {
        // A caller that passes the record's size here exempts no word, as the loop stops short of
        // that offset.
        if (offset == mutableOffset) {
            continue;
        }
        std::uint32_t was = 0;
        std::uint32_t now = 0;
        std::memcpy(&was, before.data() + offset, 4);
        std::memcpy(&now, after.data() + offset, 4);
        // hostDataOffset changes the name in the message and nothing else; that word is compared
        // like the others.
        const std::string field =
            offset == hostDataOffset ? "hostData" : "the word at offset " + std::to_string(offset);
        expectWord(what + ": " + field, was, now);
    }
}

// Raw bytes rather than a typed record let expectRecordKept treat both layouts alike, reserved
// words included.
std::vector<std::uint8_t> snapshot(const void* record, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), record, size);
    return bytes;
}

// Snapshots each record straight after creation and compares it with the live record after the
// calls, first on the processing side, then on the GUI side. The answers to the opcodes are not
// looked at here; work does that for the usual ones.
void recordsKeepTheirFields(CheckContext& context) {
    const auto pins = context.guiPins();
    EmulatedHost host(context.library());
    host.declarePins(context.module(), context.declarations());
    host.setAnswers({.pinCount = static_cast<std::int32_t>(context.declarations().size())});
    host.setStartingValues(0.5f, 2, u"one,two,three,four");

    void* processing = context.createdOrFail(host, processingType, canaryHostData(context));
    const auto processingBefore = snapshot(processing, sizeof(SEModuleRecord));
    // The sample rate travels in the float argument and the block size in an integer one, hence
    // the different shape of the two calls.
    host.dispatch(processing, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f);
    host.dispatch(processing, codeNumber(ProcessingOpcode::setBlockSize), 0, 256);
    host.readDeclarations(processing);
    host.dispatch(processing, codeNumber(ProcessingOpcode::open));
    host.dispatch(processing, codeNumber(ProcessingOpcode::processFunctionInfo));
    // processCode is exempt because the library may change it after creation. The comparison has
    // to come before host.end, as it reads the live record.
    expectRecordKept("processing-side record after a full life cycle", processingBefore, processing,
                     offsetof(SEModuleRecord, processCode), offsetof(SEModuleRecord, hostData));
    host.end(processing);

    void* gui = context.createdOrFail(host, guiType, canaryHostData(context));
    const auto guiBefore = snapshot(gui, sizeof(SEGUIRecord));
    host.dispatch(gui, codeNumber(GuiOpcode::guiOpcode0), 1);
    for (const std::int32_t pin : pins) {
        context.drawGuiValues(host, gui);
        host.dispatch(gui, codeNumber(GuiOpcode::guiPinChanged), pin);
    }
    // Every other opcode of the table once, with memory of the host's own
    // behind the pointer: what they mean is the host's, but none may touch
    // the record's words.
    for (const auto& opcode : guiOpcodes) {
        const std::int32_t code = codeNumber(opcode.code);
        // close is left out because the record is still dispatched to and compared after this
        // opcode; the other two are sent outside the loop.
        if (opcode.code == GuiOpcode::close || opcode.code == GuiOpcode::guiPinChanged ||
            opcode.code == GuiOpcode::guiOpcode0) {
            continue;
        }
        // Made anew and zeroed for each opcode, so that what one call writes there is not input to
        // the next.
        std::array<std::uint8_t, 64> hostMemory{};
        host.dispatch(gui, code, 0, 0, hostMemory.data(), 0.0f);
        // Comparing inside the loop ties a change to the opcode that made it; the comparison after
        // the loop could not tell them apart.
        expectRecordKept("GUI-side record after opcode " + std::to_string(code), guiBefore, gui, sizeof(SEGUIRecord),
                         offsetof(SEGUIRecord, hostData));
    }
    host.dispatch(gui, codeNumber(GuiOpcode::guiOpcode0), 0);
    expectRecordKept("GUI-side record after a full life cycle", guiBefore, gui, sizeof(SEGUIRecord),
                     offsetof(SEGUIRecord, hostData));
    host.end(gui);
}

// Asks two live instances in turn. The answer must be the same address for both while the function
// address inside must differ, so the one record has to be filled in again for the second instance.
// For that reason infoOf returns the function address it read at the time instead of leaving it to
// be read later.
void processFunctionInfoIsTheLibrarysRecord(CheckContext& context) {
    EmulatedHost host(context.library());
    void* first = context.createdOrFail(host, processingType, canaryHostData(context));
    void* second = context.createdOrFail(host, processingType, canaryHostData(context));
    const auto infoOf = [&](void* record) {
        const std::int32_t answer = host.dispatch(record, codeNumber(ProcessingOpcode::processFunctionInfo));
        // The answer is a 32-bit integer that stands for an address, so it is widened to pointer
        // size before the cast.
        const auto* info = reinterpret_cast<const ProcessFunctionInfo*>(static_cast<std::intptr_t>(answer));
        expectTrue(info != nullptr, "opcode 13 answer", "the address of a ProcessFunctionInfo record", "0");
        const auto copy = copyOf<ProcessFunctionInfo>(info);
        expectWord("ProcessFunctionInfo word 0", 1, static_cast<std::uint32_t>(copy.one));
        expectWord("ProcessFunctionInfo word 1", sizeof(FunctionRef), static_cast<std::uint32_t>(copy.functionRefSize));
        expectWord("ProcessFunctionInfo word 3", 0, static_cast<std::uint32_t>(copy.zero));
        expectSet("ProcessFunctionInfo word 2", copy.function);
        const auto function = copyOf<FunctionRef>(copy.function);
        // Copied after opcode 13 and not before, since processCode is the one record word the
        // library may change between calls.
        const auto recordCopy = copyOf<SEModuleRecord>(record);
        expectWord("the FunctionRef's code word against the record's processCode",
                   static_cast<std::uint32_t>(recordCopy.processCode), static_cast<std::uint32_t>(function.code));
        return std::make_pair(answer, copy.function);
    };
    const auto [firstAnswer, firstFunction] = infoOf(first);
    const auto [secondAnswer, secondFunction] = infoOf(second);
    expectWord("opcode 13 answer for a second instance", static_cast<std::uint32_t>(firstAnswer),
               static_cast<std::uint32_t>(secondAnswer));
    // Both instances are still alive here, so two equal addresses mean a shared FunctionRef and
    // not memory used again after an ending.
    expectTrue(firstFunction != secondFunction, "word 2 for two instances", "each instance's own FunctionRef",
               "the same address " + hexAddress(firstFunction));
    host.end(second);
    host.end(first);
}

std::string sideName(InstanceType type) { return type == processingType ? "processing-side" : "GUI-side"; }

std::size_t recordSize(InstanceType type) {
    return type == processingType ? sizeof(SEModuleRecord) : sizeof(SEGUIRecord);
}

// An instance's usual work: a sample rate, opening, the declarations and
// opcode 13 on the processing side; every GUI pin changed on the GUI side.
// Each call must answer as it always does; the requests it sends are the
// host's to read afterwards.
void work(CheckContext& context, EmulatedHost& host, void* record, InstanceType type, const std::string& which) {
    // The prefix tells failures apart, since two checks call this function for several instances
    // and the opcode alone would not say which one failed.
    const auto expectAnswer = [&](const std::string& call, std::int32_t expected, std::int32_t got) {
        expectTrue(expected == got, which + ": " + call, "answer " + std::to_string(expected),
                   "answer " + std::to_string(got));
    };
    if (type == processingType) {
        expectAnswer("opcode 2", 0,
                     host.dispatch(record, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 48000.0f));
        expectAnswer("opcode 0", 0, host.dispatch(record, codeNumber(ProcessingOpcode::open)));
        // The number of pins is compared, not what each declaration says.
        const auto declared = host.readDeclarations(record).pins;
        expectEqual(which + ": declarations", static_cast<std::int64_t>(context.declarations().size()),
                    static_cast<std::int64_t>(declared.size()));
        // This answer is an address and not a fixed number, so judging it is left to
        // processFunctionInfoIsTheLibrarysRecord.
        host.dispatch(record, codeNumber(ProcessingOpcode::processFunctionInfo));
        return;
    }
    // Values are in place before the notifications, as the module may ask the host for them while
    // it handles one.
    context.drawGuiValues(host, record);
    for (const std::int32_t pin : context.guiPins()) {
        expectAnswer("opcode 7 for pin " + std::to_string(pin), 0,
                     host.dispatch(record, codeNumber(GuiOpcode::guiPinChanged), pin));
    }
    expectAnswer("opcode 0 with index 1", 0, host.dispatch(record, codeNumber(GuiOpcode::guiOpcode0), 1));
}

// Runs four cases, each side with either instance ended first, and a new host for each. Ending
// both ways round shows a dependence on the first instance made as well as on the latest.
void instancesHaveRecordsOfTheirOwn(CheckContext& context) {
    for (const InstanceType type : {processingType, guiType}) {
        for (const bool endFirst : {true, false}) {
            const std::string side = sideName(type);
            EmulatedHost host(context.library());
            context.prepareHonestHost(host);
            void* first = context.createdOrFail(host, type, canaryHostData(context), "a first " + side + " instance");
            void* second = context.createdOrFail(host, type, canaryHostData(context), "a second " + side + " instance");
            // Two records of equal size are apart when their starts differ by at least that size.
            // GUI-side records 16 bytes apart would overlap, as their reserved bytes alone begin
            // at offset 20. Widening before the subtraction keeps a 32-bit difference from
            // overflowing.
            const auto distance =
                static_cast<std::size_t>(std::llabs(static_cast<long long>(reinterpret_cast<std::intptr_t>(first)) -
                                                    static_cast<long long>(reinterpret_cast<std::intptr_t>(second))));
            expectTrue(distance >= recordSize(type), "two " + side + " instances", "two records that do not overlap",
                       "records " + hexAddress(first) + " and " + hexAddress(second));
            void* ended = endFirst ? first : second;
            void* kept = endFirst ? second : first;
            const std::string which = "the " + std::string(endFirst ? "second" : "first") + " " + side +
                                      " instance after the " + (endFirst ? "first" : "second") + " ended";
            const auto before = snapshot(kept, recordSize(type));
            expectTrue(host.end(ended) == 1, "ending one of two " + side + " instances", "answer 1", "another answer");
            // Compared before work runs, so that a difference comes from the other instance's
            // ending and not from the opcodes work sends. The processing side exempts processCode;
            // the GUI side passes the record's size and so exempts nothing.
            expectRecordKept(which + ", its record", before, kept,
                             type == processingType ? offsetof(SEModuleRecord, processCode) : recordSize(type),
                             type == processingType ? offsetof(SEModuleRecord, hostData)
                                                    : offsetof(SEGUIRecord, hostData));
            work(context, host, kept, type, which);
            expectTrue(host.end(kept) == 1, which + ": opcode 1", "answer 1", "another answer");
        }
    }
    context.note("two instances per side, either ended first");
}

// Marks the log, lets one instance work, and compares the record named by each request since the
// mark. Since work calls a single instance, the requests in that stretch have to name that one.
void requestsNameTheirOwnRecord(CheckContext& context) {
    EmulatedHost host(context.library());
    context.prepareHonestHost(host);
    struct Live {
        InstanceType type;
        void* record;
    };
    // Two instances of each side live at once, so that a request naming
    // another instance's record, or the latest one made, shows.
    std::vector<Live> live;
    for (const InstanceType type : {processingType, processingType, guiType, guiType}) {
        live.push_back({type, context.createdOrFail(host, type, canaryHostData(context))});
    }
    std::int64_t requests = 0;
    // The second round comes back to each instance after the other three have worked, a state the
    // first instance has not met in round one.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t at = 0; at < live.size(); ++at) {
            const Live& instance = live[at];
            // The instances lie in pairs by side, so this numbers them within a side: index 2 is
            // GUI-side instance 1 and index 3 is instance 2.
            const std::string which = sideName(instance.type) + " instance " + std::to_string(at % 2 + 1) +
                                      " of 2, round " + std::to_string(round + 1);
            const std::size_t mark = host.mark();
            work(context, host, instance.record, instance.type, which);
            for (const LogEntry& request : host.requestsSince(mark)) {
                ++requests;
                expectTrue(request.record == instance.record, which + ": request " + std::to_string(request.request),
                           "its own record " + hexAddress(instance.record), "record " + hexAddress(request.record));
            }
        }
    }
    // Ending comes before the breaches are read, so that a request refused while an instance ended
    // counts as well.
    for (const Live& instance : live) {
        host.end(instance.record);
    }
    // A request the host had to refuse: one naming a record it never handed
    // out or had ended, or a GUI request for a pin the module did not declare.
    // (Requests during creation are records.creation-silent's.)
    for (const Breach& breach : host.breaches()) {
        expectTrue(breach.kind == BreachKind::requestDuringCreation,
                   "request " + std::to_string(breach.request.request) + " with record " +
                       hexAddress(breach.request.record),
                   "a request the host can answer", breachName(breach.kind));
    }
    // Without a request the loop above compared nothing, so the check is reported as skipped and
    // not as passed.
    if (requests == 0) {
        skip("the module sent no request while it worked");
    }
    context.note(counted(requests, "request") + ", each naming its own record");
}

std::string codeAddress(std::uintptr_t address) { return hexAddress(reinterpret_cast<const void*>(address)); }

// Asks that the address fall within the image, not that a function begins there.
void expectInImage(const LibraryImage& image, const std::string& field, std::uintptr_t address) {
    expectTrue(image.contains(address), field, "an address inside the library's image", codeAddress(address));
}

// Follows one processing-side instance from creation through opening to a status event and its
// end, looking at the entry addresses on the way.
void entryPointsLieInTheImage(CheckContext& context) {
    const LibraryImage image(context.library());
    EmulatedHost host(context.library());
    context.prepareHonestHost(host);
    void* record = context.createdOrFail(host, processingType);
    const auto created = copyOf<SEModuleRecord>(record);
    expectInImage(image, "eventDispatcher", reinterpret_cast<std::uintptr_t>(created.eventDispatcher));
    expectInImage(image, "processCode", created.processCode);
    expectTrue(host.dispatch(record, codeNumber(ProcessingOpcode::open)) == 0, "opcode 0", "answer 0",
               "another answer");
    // A new copy is needed because opening may replace processCode, and the first copy would still
    // show the earlier value.
    const auto opened = copyOf<SEModuleRecord>(record);
    expectInImage(image, "processCode after opening", opened.processCode);

    const std::int32_t slots = context.processingSlots();
    // With no slot there is no pin index to draw below. The instance is ended here because the
    // function returns early.
    if (slots == 0) {
        context.note("both entries inside the image; no processing-side pin to send a status event for");
        host.end(record);
        return;
    }
    const auto target = static_cast<std::int32_t>(context.random().index(static_cast<std::size_t>(slots)));
    const std::int32_t status = context.random().chance(50) ? 0 : 2;
    ModuleEvent event{static_cast<std::int32_t>(context.random().next()),
                      static_cast<std::int32_t>(ModuleEventType::pinStatusEvent),
                      status,
                      0,
                      target,
                      0};
    const std::string which = "a status event (" + std::to_string(status) + ") for pin " + std::to_string(target);
    const std::size_t mark = host.mark();
    host.deliverEvent(record, event);
    // Nothing deliverEvent may return is looked at. The event counts as taken when the requests
    // that follow it name this record and the instance still ends with answer 1.
    for (const LogEntry& request : host.requestsSince(mark)) {
        expectTrue(request.record == record, which + ": request " + std::to_string(request.request),
                   "its own record " + hexAddress(record), "record " + hexAddress(request.record));
    }
    expectTrue(host.end(record) == 1, "opcode 1 after " + which, "answer 1", "another answer");
    context.note("both entries inside the image; " + which + " taken");
}

} // namespace

// Appends eight checks after whatever the list already holds. Comments of other checks refer to
// records.creation-silent by name, so renaming it means changing them too.
void addRecordChecks(std::vector<Check>& checks) {
    // The magic and version are written out in this text, while the check compares with
    // seModuleRecordMagic and seModuleRecordVersion; a changed constant needs the text changed as
    // well.
    checks.push_back(
        moduleCheck("records.processing",
                    "a processing-side record carries magic 0x5345504C, version 1, the host's hostData, its "
                    "instance and function addresses, and zero reserved words",
                    &processingRecordIsComplete));
    checks.push_back(
        moduleCheck("records.gui",
                    "a GUI-side record carries magic 0x5345504D, version 1, its dispatcher, the host's hostData, "
                    "its instance, and zero reserved bytes",
                    &guiRecordIsComplete));
    checks.push_back(moduleCheck("records.creation-silent", "creating an instance on either side sends no request",
                                 &creationSendsNothing));
    checks.push_back(
        moduleCheck("records.host-data-kept",
                    "hostData, and every record word but processCode, holds its value through a full life cycle, "
                    "every GUI opcode of the table included",
                    &recordsKeepTheirFields));
    checks.push_back(moduleCheck("records.distinct",
                                 "two instances of a side have records of their own, and ending either leaves the "
                                 "other's record unchanged and the other working",
                                 &instancesHaveRecordsOfTheirOwn));
    checks.push_back(moduleCheck("records.own-requests",
                                 "with two instances of each side alive, every request an instance sends names its "
                                 "own record, and the host refuses none",
                                 &requestsNameTheirOwnRecord));
    checks.push_back(moduleCheck("records.entry-points",
                                 "the event entry and the process function lie inside the library's image, and the "
                                 "event entry takes a status event for a pin the instance has",
                                 &entryPointsLieInTheImage));
    // The 16 in this text is the size the check takes from sizeof(FunctionRef), so the two have to
    // be kept in step.
    checks.push_back(
        moduleCheck("records.process-function-info",
                    "opcode 13 answers one record {1, 16, the instance's FunctionRef, 0} whose code word is the "
                    "record's processCode",
                    &processFunctionInfoIsTheLibrarysRecord));
}

} // namespace zintrel::host
