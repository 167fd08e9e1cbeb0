#include "frame/processing/SEModule_base.h"

#include <bit>
#include <cstring>

namespace zintrel {

namespace {

// The one record that processing opcode 13 answers, shared by all instances:
// each opcode 13 overwrites it, and the host reads it before sending the next.
ProcessFunctionInfo processFunctionInfo{};

constexpr float defaultSampleRate = 44100.0f;
constexpr std::int32_t defaultBlockSize = 1024;

std::uintptr_t codeAddress(ProcessFunction function) noexcept {
    return reinterpret_cast<std::uintptr_t>(function);
}

} // namespace

SEModule_base::SEModule_base(HostCallback callback, std::int32_t hostData) noexcept
    : callback(callback),
      record{},
      sampleRate(defaultSampleRate),
      blockSize(defaultBlockSize),
      processFunction{codeAddress(&SEModule_base::defaultProcess), 0, 0, 0} {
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

void SEModule_base::handleEvent(const ModuleEvent*) {}

std::int32_t SEModule_base::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                     float number) {
    switch (static_cast<ProcessingOpcode>(opcode)) {
    case ProcessingOpcode::open:
        open();
        return 0;
    case ProcessingOpcode::close:
        close();
        // The record is part of this object: the host's handle is gone with it.
        delete this;
        return 1;
    case ProcessingOpcode::setSampleRate:
        setSampleRate(number);
        return 0;
    case ProcessingOpcode::setBlockSize:
        setBlockSize(value);
        return 0;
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
    case ProcessingOpcode::moduleOpcode12:
        moduleOpcode12(value, index, pointer);
        return 0;
    case ProcessingOpcode::processFunctionInfo:
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(fillProcessFunctionInfo()));
    }
    // Every other opcode, negative ones included, does nothing.
    return 0;
}

std::int32_t SEModule_base::open() { return 0; }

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

std::int32_t SEModule_base::callHost(ProcessingRequest request, std::int32_t index, std::int32_t value,
                                     void* pointer, float number) {
    if (callback == nullptr) {
        return 0;
    }
    return callback(&record, static_cast<std::int32_t>(request), index, value, pointer, number);
}

std::int32_t SEModule_base::hostRequest3() { return callHost(ProcessingRequest::hostRequest3); }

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
