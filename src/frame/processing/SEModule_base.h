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
    // Asks the host for the pin count and builds the pin table from the
    // declarations; its answer carries no information.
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

    // Pins. `queryPin` clears the record before asking `getPinProperties`, so
    // fields a module does not write read as zero. `pinAt` checks nothing:
    // the index must be below `getPinCount()`. The count is 0 until `open`
    // builds a table.
    bool queryPin(std::int32_t pinIndex, PinProperties* properties);
    SEPin* pinAt(std::int32_t index) noexcept { return &pins[index]; }
    std::int32_t getPinCount() const noexcept { return pinCount; }
    // Changes whenever the pin table is built, replaced or released. The host
    // may open the instance again from inside any request, which replaces the
    // table; an operation that holds a pin across a request compares this
    // before and after to know whether the pin still exists.
    std::uint32_t pinTableGeneration() const noexcept { return tableGeneration; }

    // Events for the host to deliver later through `eventEntry` (request 19).
    // The event lives only during the request; the host copies it.
    std::int32_t postEvent(std::int32_t stamp, std::int32_t type, std::int32_t intData, std::int32_t intData2,
                           std::intptr_t target);

    // A posted call's operation: a plain function that receives the instance.
    // Its address is the `code` word of its FunctionRef and the `target` of
    // the posted event; the event handler calls it with this instance. Plain
    // functions, unlike pointers to members, have one code address on every
    // compiler, so the word alone is enough to call back.
    using PostedOperation = void(ZINTREL_CALL*)(SEModule_base& instance);
    static FunctionRef referenceTo(PostedOperation operation) noexcept;
    // Posts an event of type 21 carrying only the reference's `code` word.
    std::int32_t postCall(std::int32_t stamp, const FunctionRef& reference);

    // Makes `reference` the process function and announces a change with
    // request 22, after the record's `processCode` shows the new code. A
    // reference equal to the current one (same code word and, unless that is
    // 0, same other three words) changes nothing and sends nothing.
    void setProcessFunction(const FunctionRef& reference);
    // The instance's current process function.
    FunctionRef getProcessFunction() const noexcept { return processFunction; }

    // The address the host holds for this instance.
    SEModuleRecord* hostRecord() noexcept { return &record; }
    const SEModuleRecord* hostRecord() const noexcept { return &record; }

    // The host calls these through the record; they contain everything thrown.
    static std::int32_t ZINTREL_CALL dispatcherEntry(void* record, std::int32_t opcode, std::int32_t index,
                                                     std::int32_t value, void* pointer, float number) noexcept;
    static void ZINTREL_CALL eventEntry(void* instance, ModuleEvent* event) noexcept;
    // Every new instance's process function: it does nothing and reads nothing.
    static void ZINTREL_CALL defaultProcess() noexcept;

private:
    const ProcessFunctionInfo* fillProcessFunctionInfo() noexcept;
    bool createPinTable(std::int32_t count) noexcept;
    bool setUpPin(std::int32_t slot, std::int32_t datatype, void* variableAddress, std::uint32_t table);
    void releasePinTable() noexcept;
    void changePinStatus(std::intptr_t target, std::int32_t status);
    void runPostedCall(std::intptr_t target);

    HostCallback callback;
    SEModuleRecord record;
    float sampleRate;
    std::int32_t blockSize;
    // The pin table: one block of exactly `pinCount` pins, or none and a
    // count of 0, whatever re-enters.
    std::unique_ptr<SEPin[]> pins;
    std::int32_t pinCount = 0;
    std::uint32_t tableGeneration = 0;
    FunctionRef processFunction;
};

} // namespace zintrel
