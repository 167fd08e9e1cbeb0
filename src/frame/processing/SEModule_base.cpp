#include "frame/processing/SEModule_base.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace zintrel {

namespace {

// The one record that processing opcode 13 answers, shared by all instances:
// each opcode 13 overwrites it, and the host reads it before sending the next.
ProcessFunctionInfo processFunctionInfo{};

constexpr float defaultSampleRate = 44100.0f;
constexpr std::int32_t defaultBlockSize = 1024;

std::uintptr_t codeAddress(ProcessFunction function) noexcept { return reinterpret_cast<std::uintptr_t>(function); }

// The largest table whose size in bytes can be represented, leaving room for
// the bookkeeping an array of objects with destructors carries beside it.
constexpr std::size_t largestPinTable = std::numeric_limits<std::size_t>::max() / sizeof(SEPin) - 1;

// A declaration gets a processing-side slot unless it is a GUI pin alone.
bool getsSlot(const PinProperties& declaration) noexcept {
    return (declaration.flags & pinFlagGui) == 0 || (declaration.flags & pinFlagProcess) != 0;
}

bool repeats(const PinProperties& declaration) noexcept { return (declaration.flags & pinFlagRepeat) != 0; }

// Two references name the same process function when their code words match
// and, unless both name none, so do the three words that locate the instance.
bool sameFunction(const FunctionRef& left, const FunctionRef& right) noexcept {
    return left.code == right.code &&
           (left.code == 0 || (left.instanceAdjust == right.instanceAdjust && left.baseOffset == right.baseOffset &&
                               left.baseIndex == right.baseIndex));
}

} // namespace

SEModule_base::SEModule_base(HostCallback callback, std::int32_t hostData) noexcept
    : callback(callback), record{}, sampleRate(defaultSampleRate),
      blockSize(defaultBlockSize), processFunction{codeAddress(&SEModule_base::defaultProcess), 0, 0, 0} {
    record.magic = seModuleRecordMagic;
    record.processCode = processFunction.code;
    record.eventDispatcher = &SEModule_base::eventEntry;
    record.dispatcher = &SEModule_base::dispatcherEntry;
    record.hostData = hostData;
    record.instance = this;
    record.version = seModuleRecordVersion;
}

SEModule_base::~SEModule_base() = default;

void SEModule_base::pinStatusChanged(SEPin*) {}

void SEModule_base::handleEvent(const ModuleEvent* event) {
    switch (static_cast<ModuleEventType>(event->type)) {
    case ModuleEventType::pinStatusEvent: changePinStatus(event->target, event->intData); return;
    case ModuleEventType::moduleEvent2:
        moduleEvent2(event->stamp, event->intData, static_cast<std::int16_t>(event->intData2 & 0xFFFF));
        return;
    case ModuleEventType::postedCallEvent: runPostedCall(event->target); return;
    }
    // Every other type is ignored.
}

void SEModule_base::changePinStatus(std::intptr_t target, std::int32_t status) {
    // The host names the pin; an index outside the table is not trusted.
    if (target < 0 || target >= pinCount) {
        return;
    }
    SEPin* pin = pinAt(static_cast<std::int32_t>(target));
    pin->setStatus(status);
    const std::uint32_t table = tableGeneration;
    pinStatusChanged(pin);
    // A status of 1 is a momentary report: it is visible only to
    // pinStatusChanged (after which the pin is gone if the module's requests
    // let the host open the instance again).
    if (status == 1 && tableGeneration == table) {
        pin->setStatus(0);
    }
}

void SEModule_base::runPostedCall(std::intptr_t target) {
    // `target` is the code word that postCall sent for this instance.
    const auto operation = reinterpret_cast<PostedOperation>(target);
    operation(*this);
}

std::int32_t SEModule_base::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                     float number) {
    switch (static_cast<ProcessingOpcode>(opcode)) {
    case ProcessingOpcode::open: open(); return 0;
    case ProcessingOpcode::close:
        close();
        // The record is part of this object: the host's handle is gone with it.
        delete this;
        return 1;
    case ProcessingOpcode::setSampleRate: setSampleRate(number); return 0;
    case ProcessingOpcode::setBlockSize: setBlockSize(value); return 0;
    case ProcessingOpcode::getPinProperties:
        // The host's record is handed on as it is: bytes the module does not
        // write keep what the host put there.
        return getPinProperties(index, static_cast<PinProperties*>(pointer)) ? 1 : 0;
    case ProcessingOpcode::moduleOpcode8:
        moduleOpcode8();
        if (index > 0) {
            moduleOpcode8Index(index);
        }
        return 0;
    case ProcessingOpcode::moduleOpcode12: moduleOpcode12(value, index, pointer); return 0;
    case ProcessingOpcode::processFunctionInfo:
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(fillProcessFunctionInfo()));
    }
    // Every other opcode, negative ones included, does nothing.
    return 0;
}

std::int32_t SEModule_base::open() {
    // A second open starts from nothing: no pin of the old table survives it.
    releasePinTable();
    const std::int32_t count = callHost(ProcessingRequest::pinCount);
    // The host may have opened this instance again from inside that request;
    // this open's count decides, so whatever the nested one built goes.
    releasePinTable();
    if (count > 0 && !createPinTable(count)) {
        // No table can be made: the instance stays without pins.
        return 0;
    }
    // Every request below (the module's declarations, request 7 while a pin
    // is set up) lets the host open the instance again; the table that
    // nested open builds then stands, and this one's walk ends.
    const std::uint32_t table = tableGeneration;

    PinProperties declaration;
    std::int32_t declared = 0;
    std::int32_t made = 0;
    while (queryPin(declared, &declaration) && tableGeneration == table) {
        if (made >= count) {
            break;
        }
        if (getsSlot(declaration)) {
            if (!setUpPin(made, declaration.datatype, declaration.variableAddress, table)) {
                return 0;
            }
            ++made;
        }
        ++declared;
    }
    if (declared == 0 || tableGeneration != table) {
        return 0;
    }

    // Only the last declaration decides whether the free slots are filled; a
    // failed read leaves the record cleared, so it is read once more.
    queryPin(declared - 1, &declaration);
    if (tableGeneration != table || !getsSlot(declaration) || !repeats(declaration)) {
        return 0;
    }
    for (; made < count; ++made) {
        // Filler pins use storage of their own, whatever the declaration names.
        if (!setUpPin(made, declaration.datatype, nullptr, table)) {
            return 0;
        }
    }
    return 0;
}

// Binds slot `slot` of the table `open` built; false when the table is no
// longer that one, because the host opened the instance again meanwhile.
bool SEModule_base::setUpPin(std::int32_t slot, std::int32_t datatype, void* variableAddress, std::uint32_t table) {
    pinAt(slot)->init(this, slot, datatype, variableAddress);
    return tableGeneration == table;
}

bool SEModule_base::queryPin(std::int32_t pinIndex, PinProperties* properties) {
    std::memset(properties, 0, sizeof *properties);
    return getPinProperties(pinIndex, properties);
}

// Builds a table of `count` empty pins where `open` released the old one; when
// it cannot be had there stays none, so the count never names pins that are
// not there.
bool SEModule_base::createPinTable(std::int32_t count) noexcept {
    if (static_cast<std::size_t>(count) > largestPinTable) {
        return false;
    }
    std::unique_ptr<SEPin[]> table(new (std::nothrow) SEPin[static_cast<std::size_t>(count)]);
    if (!table) {
        return false;
    }
    for (std::int32_t slot = 0; slot < count; ++slot) {
        table[slot].initEmpty(this, slot);
    }
    pins = std::move(table);
    pinCount = count;
    ++tableGeneration;
    return true;
}

void SEModule_base::releasePinTable() noexcept {
    pinCount = 0;
    pins.reset();
    ++tableGeneration;
}

void SEModule_base::close() {}

void SEModule_base::moduleSpare6(std::int32_t, std::int32_t) {}

void SEModule_base::setSampleRate(float rate) { sampleRate = rate; }

void SEModule_base::setBlockSize(std::int32_t size) { blockSize = size; }

float SEModule_base::getSampleRate() { return sampleRate; }

std::int32_t SEModule_base::getBlockSize() { return blockSize; }

bool SEModule_base::getPinProperties(std::int32_t, PinProperties*) { return false; }

bool SEModule_base::moduleSpare12(std::int32_t) { return false; }

bool SEModule_base::moduleSpare13(std::int32_t) { return false; }

void SEModule_base::moduleOpcode8() {}

void SEModule_base::moduleOpcode8Index(std::int32_t) {}

void SEModule_base::moduleEvent2(std::int32_t, std::int32_t, std::int16_t) {}

void SEModule_base::moduleOpcode12(std::int32_t, std::int32_t, void*) {}

std::int32_t SEModule_base::callHost(ProcessingRequest request, std::int32_t index, std::int32_t value, void* pointer,
                                     float number) {
    if (callback == nullptr) {
        return 0;
    }
    return callback(&record, static_cast<std::int32_t>(request), index, value, pointer, number);
}

std::int32_t SEModule_base::hostRequest3() { return callHost(ProcessingRequest::hostRequest3); }

std::int32_t SEModule_base::postEvent(std::int32_t stamp, std::int32_t type, std::int32_t intData,
                                      std::int32_t intData2, std::intptr_t target) {
    ModuleEvent event{stamp, type, intData, intData2, target, 0};
    return callHost(ProcessingRequest::postEvent, 0, 0, &event);
}

FunctionRef SEModule_base::referenceTo(PostedOperation operation) noexcept {
    return FunctionRef{reinterpret_cast<std::uintptr_t>(operation), 0, 0, 0};
}

std::int32_t SEModule_base::postCall(std::int32_t stamp, const FunctionRef& reference) {
    return postEvent(stamp, static_cast<std::int32_t>(ModuleEventType::postedCallEvent), 0, 0,
                     static_cast<std::intptr_t>(reference.code));
}

void SEModule_base::setProcessFunction(const FunctionRef& reference) {
    if (sameFunction(reference, processFunction)) {
        return;
    }
    processFunction = reference;
    // The host acts on request 22 by reading the record, so it must already
    // name the new function.
    record.processCode = processFunction.code;
    callHost(ProcessingRequest::processFunctionChanged);
}

const ProcessFunctionInfo* SEModule_base::fillProcessFunctionInfo() noexcept {
    processFunctionInfo = {1, static_cast<std::int32_t>(sizeof(FunctionRef)), &processFunction, 0};
    return &processFunctionInfo;
}

std::int32_t ZINTREL_CALL SEModule_base::dispatcherEntry(void* record, std::int32_t opcode, std::int32_t index,
                                                         std::int32_t value, void* pointer, float number) noexcept {
    try {
        auto* instance = static_cast<SEModule_base*>(static_cast<SEModuleRecord*>(record)->instance);
        return instance->dispatch(opcode, index, value, pointer, number);
    } catch (...) {
        return 0;
    }
}

void ZINTREL_CALL SEModule_base::eventEntry(void* instance, ModuleEvent* event) noexcept {
    try {
        static_cast<SEModule_base*>(instance)->handleEvent(event);
    } catch (...) {
    }
}

void ZINTREL_CALL SEModule_base::defaultProcess() noexcept {}

} // namespace zintrel
