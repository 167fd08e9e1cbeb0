#pragma once

#include "abi/CallingConvention.h"
#include "abi/CodeTable.h"
#include "abi/HostCallback.h"
#include "abi/ModuleEvent.h"

#include <cstdint>

namespace zintrel {

// The function through which the host delivers an event. Its first argument
// is the value of the record's `instance` field, not the record's address.
using EventEntry = ::SEEventEntry;

// The processing-side host record: embedded in the instance, its address is the
// host's handle on the instance from `makeModule` until opcode 1 frees it.
// Every field but `processCode` is written once, by the constructor. The
// record and its layout are the C header's.
using ::SEModuleRecord;

inline constexpr std::uint32_t seModuleRecordMagic = ZINTREL_MODULE_RECORD_MAGIC;
inline constexpr std::int32_t seModuleRecordVersion = ZINTREL_MODULE_RECORD_VERSION;

// Opcodes of the processing-side dispatcher. Numbers 4, 5, 7, 9, 10 and 11 and
// everything above 13 do nothing and answer 0.
enum class ProcessingOpcode : std::int32_t {
    open = ZINTREL_PROCESSING_OPEN,                     // open: pin set-up; answers 0
    close = ZINTREL_PROCESSING_CLOSE,                   // close, then the instance frees itself; answers 1
    setSampleRate = ZINTREL_PROCESSING_SET_SAMPLE_RATE, // float: the new sample rate
    setBlockSize = ZINTREL_PROCESSING_SET_BLOCK_SIZE,   // value: the new block size
    getPinProperties =
        ZINTREL_PROCESSING_GET_PIN_PROPERTIES,         // index, pointer: fill the host's PinProperties; answers 1 or 0
    moduleOpcode8 = ZINTREL_PROCESSING_MODULE_OPCODE8, // index: also handed on when above 0
    moduleOpcode12 = ZINTREL_PROCESSING_MODULE_OPCODE12, // value, index, pointer
    processFunctionInfo =
        ZINTREL_PROCESSING_PROCESS_FUNCTION_INFO // answers the address of the library's ProcessFunctionInfo
};

// Requests a processing-side instance sends to the host.
enum class ProcessingRequest : std::int32_t {
    pinRequest0 = ZINTREL_PROCESSING_REQUEST_PIN0,   // pin index, value, pointer; answer passed back
    pinRequest1 = ZINTREL_PROCESSING_REQUEST_PIN1,   // pin index; any answer but 0 means true
    hostRequest3 = ZINTREL_PROCESSING_REQUEST_HOST3, // the host's current position in a pin's buffer
    pinRequest4 = ZINTREL_PROCESSING_REQUEST_PIN4,   // pin index, value, pointer; answer passed back
    pinInitialValue =
        ZINTREL_PROCESSING_REQUEST_PIN_INITIAL_VALUE,             // pin index; answer is a datatype-5 pin's first value
    pinBufferStart = ZINTREL_PROCESSING_REQUEST_PIN_BUFFER_START, // pin index; answer is where the pin's buffer starts
    moduleOpened = ZINTREL_PROCESSING_REQUEST_MODULE_OPENED, // sent once at the end of the module's open; answer unused
    pinCount = ZINTREL_PROCESSING_REQUEST_PIN_COUNT,         // answer is the number of processing-side pin slots
    postEvent = ZINTREL_PROCESSING_REQUEST_POST_EVENT, // pointer: a ModuleEvent for the host to copy and deliver later
    processFunctionChanged =
        ZINTREL_PROCESSING_REQUEST_PROCESS_FUNCTION_CHANGED // the record's processCode now names a new process function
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
