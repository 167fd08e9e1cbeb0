#pragma once

#include "abi/CallingConvention.h"
#include "abi/CodeTable.h"
#include "abi/HostCallback.h"
#include "abi/ModuleEvent.h"

#include <cstddef>
#include <cstdint>

namespace zintrel {

// The function through which the host delivers an event. Its first argument
// is the value of the record's `instance` field, not the record's address.
using EventEntry = void(ZINTREL_CALL*)(void* instance, ModuleEvent* event);

// The processing-side host record: embedded in the instance, its address is the
// host's handle on the instance from `makeModule` until opcode 1 frees it.
// Every field but `processCode` is written once, by the constructor.
struct SEModuleRecord {
    // 0x5345504C, the bytes "LPES" in memory; marks a processing-side record.
    std::uint32_t magic;
    // Always 1.
    std::int32_t version;
    // The host's own value from `makeModule`, stored unchanged, never read.
    std::int32_t hostData;
    // The owning instance; the only field the library reads back.
    void* instance;
    // Zero.
    std::int32_t reserved16;
    // Called by the host with this record's address to drive the instance.
    HostCallback dispatcher;
    // Code address of the current process function; follows every change.
    std::uintptr_t processCode;
    // Called by the host with `instance` to deliver an event.
    EventEntry eventDispatcher;
    // Zero.
    std::int32_t reserved32[4];
};

#if ZINTREL_ABI_32BIT
static_assert(sizeof(SEModuleRecord) == 48);
static_assert(offsetof(SEModuleRecord, magic) == 0);
static_assert(offsetof(SEModuleRecord, version) == 4);
static_assert(offsetof(SEModuleRecord, hostData) == 8);
static_assert(offsetof(SEModuleRecord, instance) == 12);
static_assert(offsetof(SEModuleRecord, reserved16) == 16);
static_assert(offsetof(SEModuleRecord, dispatcher) == 20);
static_assert(offsetof(SEModuleRecord, processCode) == 24);
static_assert(offsetof(SEModuleRecord, eventDispatcher) == 28);
static_assert(offsetof(SEModuleRecord, reserved32) == 32);
#endif

inline constexpr std::uint32_t seModuleRecordMagic = 0x5345504C;
inline constexpr std::int32_t seModuleRecordVersion = 1;

// Opcodes of the processing-side dispatcher. Numbers 4, 5, 7, 9, 10 and 11 and
// everything above 13 do nothing and answer 0.
enum class ProcessingOpcode : std::int32_t {
    open = 0,                // open: pin set-up; answers 0
    close = 1,               // close, then the instance frees itself; answers 1
    setSampleRate = 2,       // float: the new sample rate
    setBlockSize = 3,        // value: the new block size
    getPinProperties = 6,    // index, pointer: fill the host's PinProperties; answers 1 or 0
    moduleOpcode8 = 8,       // index: also handed on when above 0
    moduleOpcode12 = 12,     // value, index, pointer
    processFunctionInfo = 13 // answers the address of the library's ProcessFunctionInfo
};

// Requests a processing-side instance sends to the host.
enum class ProcessingRequest : std::int32_t {
    pinRequest0 = 0,          // pin index, value, pointer; answer passed back
    pinRequest1 = 1,          // pin index; any answer but 0 means true
    hostRequest3 = 3,         // the host's current position in a pin's buffer
    pinRequest4 = 4,          // pin index, value, pointer; answer passed back
    pinInitialValue = 7,      // pin index; answer is a datatype-5 pin's first value
    pinBufferStart = 8,       // pin index; answer is where the pin's buffer starts
    moduleOpened = 10,        // sent once at the end of the module's open; answer unused
    pinCount = 14,            // answer is the number of processing-side pin slots
    postEvent = 19,           // pointer: a ModuleEvent for the host to copy and deliver later
    processFunctionChanged = 22 // the record's processCode now names a new process function
};

// The processing side's opcodes and requests by name, as traces and reports
// give them; a code without a row names nothing.
inline constexpr CodeName<ProcessingOpcode> processingOpcodes[] = {
    {ProcessingOpcode::open, "open"},
    {ProcessingOpcode::close, "close"},
    {ProcessingOpcode::setSampleRate, "setSampleRate"},
    {ProcessingOpcode::setBlockSize, "setBlockSize"},
    {ProcessingOpcode::getPinProperties, "getPinProperties"},
    {ProcessingOpcode::moduleOpcode8, "moduleOpcode8"},
    {ProcessingOpcode::moduleOpcode12, "moduleOpcode12"},
    {ProcessingOpcode::processFunctionInfo, "processFunctionInfo"},
};

inline constexpr CodeName<ProcessingRequest> processingRequests[] = {
    {ProcessingRequest::pinRequest0, "pinRequest0"},
    {ProcessingRequest::pinRequest1, "pinRequest1"},
    {ProcessingRequest::hostRequest3, "hostRequest3"},
    {ProcessingRequest::pinRequest4, "pinRequest4"},
    {ProcessingRequest::pinInitialValue, "pinInitialValue"},
    {ProcessingRequest::pinBufferStart, "pinBufferStart"},
    {ProcessingRequest::moduleOpened, "moduleOpened"},
    {ProcessingRequest::pinCount, "pinCount"},
    {ProcessingRequest::postEvent, "postEvent"},
    {ProcessingRequest::processFunctionChanged, "processFunctionChanged"},
};

// Every enumerator, so that the tables above are checked against the enums.
ZINTREL_EVERY_ENUMERATOR_BEGIN
constexpr bool isEnumerator(ProcessingOpcode opcode) noexcept {
    switch (opcode) {
    case ProcessingOpcode::open:
    case ProcessingOpcode::close:
    case ProcessingOpcode::setSampleRate:
    case ProcessingOpcode::setBlockSize:
    case ProcessingOpcode::getPinProperties:
    case ProcessingOpcode::moduleOpcode8:
    case ProcessingOpcode::moduleOpcode12:
    case ProcessingOpcode::processFunctionInfo: return true;
    }
    return false;
}

constexpr bool isEnumerator(ProcessingRequest request) noexcept {
    switch (request) {
    case ProcessingRequest::pinRequest0:
    case ProcessingRequest::pinRequest1:
    case ProcessingRequest::hostRequest3:
    case ProcessingRequest::pinRequest4:
    case ProcessingRequest::pinInitialValue:
    case ProcessingRequest::pinBufferStart:
    case ProcessingRequest::moduleOpened:
    case ProcessingRequest::pinCount:
    case ProcessingRequest::postEvent:
    case ProcessingRequest::processFunctionChanged: return true;
    }
    return false;
}
ZINTREL_EVERY_ENUMERATOR_END

static_assert(tableCoversEnum<ProcessingOpcode>(processingOpcodes, &isEnumerator));
static_assert(tableCoversEnum<ProcessingRequest>(processingRequests, &isEnumerator));

} // namespace zintrel
