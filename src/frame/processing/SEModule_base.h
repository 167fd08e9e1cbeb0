#pragma once

#include "abi/FunctionRef.h"
#include "abi/HostCallback.h"
#include "abi/ModuleEvent.h"
#include "abi/PinProperties.h"
#include "abi/ProcessFunctionInfo.h"
#include "abi/SEModuleRecord.h"
#include "frame/processing/SEPin.h"

#include <cstdint>
#include <memory>

namespace zintrel {

// The base of every processing-side instance. It carries the host record,
// turns the host's dispatcher calls into virtual operations, and sends the
// instance's requests through `callHost`. Every virtual operation has a
// default, so a module overrides only what it needs. The virtual operations
// are declared in the order of their slots, which is fixed.
class SEModule_base {
public:
    SEModule_base(HostCallback callback, std::int32_t hostData) noexcept;
    virtual ~SEModule_base();

    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;

    virtual void pinStatusChanged(SEPin* pin);
    virtual void handleEvent(const ModuleEvent* event);
    virtual std::int32_t dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                  float number);
    virtual std::int32_t open();
    virtual void close();
    virtual void moduleSpare6(std::int32_t first, std::int32_t second);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(std::int32_t size);
    virtual float getSampleRate();
    virtual std::int32_t getBlockSize();
    virtual bool getPinProperties(std::int32_t pinIndex, PinProperties* properties);
    virtual bool moduleSpare12(std::int32_t word);
    virtual bool moduleSpare13(std::int32_t word);
    virtual void moduleOpcode8();
    virtual void moduleOpcode8Index(std::int32_t index);
    virtual void moduleEvent2(std::int32_t stamp, std::int32_t intData, std::int16_t intData2);
    virtual void moduleOpcode12(std::int32_t value, std::int32_t index, void* pointer);

    // Sends one request to the host with this instance's record first and
    // answers the host's result unchanged; answers 0 without a request function.
    std::int32_t callHost(ProcessingRequest request, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float number = 0.0f);
    std::int32_t hostRequest3();

    // The address the host holds for this instance.
    SEModuleRecord* hostRecord() noexcept { return &record; }
    const SEModuleRecord* hostRecord() const noexcept { return &record; }

    // The instance's current process function.
    FunctionRef getProcessFunction() const noexcept { return processFunction; }

    // The host calls these through the record; they contain everything thrown.
    static std::int32_t ZINTREL_CALL dispatcherEntry(void* record, std::int32_t opcode, std::int32_t index,
                                                     std::int32_t value, void* pointer, float number) noexcept;
    static void ZINTREL_CALL eventEntry(void* instance, ModuleEvent* event) noexcept;
    // Every new instance's process function: it does nothing and reads nothing.
    static void ZINTREL_CALL defaultProcess() noexcept;

private:
    const ProcessFunctionInfo* fillProcessFunctionInfo() noexcept;

    HostCallback callback;
    SEModuleRecord record;
    float sampleRate;
    std::int32_t blockSize;
    std::unique_ptr<SEPin[]> pins;
    FunctionRef processFunction;
};

} // namespace zintrel
