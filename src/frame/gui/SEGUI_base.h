#pragma once

#include "abi/HostCallback.h"
#include "abi/SEGUIRecord.h"
#include "frame/gui/GuiPinRef.h"
#include "frame/gui/GuiPoint.h"

#include <cstdint>

namespace zintrel {

// The base of every GUI-side instance. It carries the host record, turns the
// host's dispatcher calls into virtual operations, and sends the instance's
// requests through `callHost`. Every virtual operation has a default, so a
// module overrides only what it needs. The virtual operations are declared in
// the order of their slots, which is fixed (opcodes 6 and 7 reach the last two).
class SEGUI_base {
public:
    SEGUI_base(HostCallback callback, std::int32_t hostData) noexcept;
    virtual ~SEGUI_base();

    SEGUI_base(const SEGUI_base&) = delete;
    SEGUI_base& operator=(const SEGUI_base&) = delete;

    virtual std::int32_t dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                                  float number);
    virtual void guiOpcode0(bool flag);
    virtual void guiClose();
    virtual void guiOpcode2(std::int32_t index, void* pointer);
    virtual void guiOpcode3(void* pointer, std::int32_t word, GuiPoint point);
    virtual void guiOpcode4(void* pointer, std::int32_t word, GuiPoint point);
    virtual void guiOpcode5(void* pointer, std::int32_t word, GuiPoint point);
    virtual void guiOpcode8(void* pointer);
    virtual void guiOpcode9(void* pointer);
    virtual bool guiOpcode10();
    virtual void guiOpcode11(std::int32_t index);
    virtual void guiOpcode12(std::int32_t index);
    virtual void guiOpcode6(std::int32_t value, std::int32_t index, void* pointer);
    virtual void guiPinChanged(GuiPinRef* pin);

    // Sends one request to the host with this instance's record first and
    // answers the host's result unchanged; answers 0 without a request function.
    std::int32_t callHost(GuiRequest request, std::int32_t index = 0, std::int32_t value = 0, void* pointer = nullptr,
                          float number = 0.0f);

    // Points the one reference shared by every GUI-side instance of the
    // library at pin `index` of this instance and returns it. It names
    // whichever pin the latest call anywhere named, so use it at once, before
    // anything else can call `getPin`. Sends no request.
    GuiPinRef& getPin(std::int32_t index) noexcept;

    void hostRequest8(std::int32_t index, std::int32_t value, void* pointer);
    std::int32_t hostRequest18(void* pointer);
    std::int32_t hostRequest19(void* pointer);
    bool hostRequest20(void* pointer);

    // The address the host holds for this instance.
    SEGUIRecord* hostRecord() noexcept { return &record; }
    const SEGUIRecord* hostRecord() const noexcept { return &record; }

    // The host calls this through the record; it contains everything thrown.
    static std::int32_t ZINTREL_CALL dispatcherEntry(void* record, std::int32_t opcode, std::int32_t index,
                                                     std::int32_t value, void* pointer, float number) noexcept;

private:
    // Every opcode but a pin's change, out of line, so that the path of the
    // most frequent report sets up nothing the others need.
    [[gnu::noinline]] std::int32_t dispatchOther(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                                 void* pointer, float number);

    // The reference `getPin` hands out: index 0 and no owner at load, changed
    // only by `getPin`.
    static GuiPinRef sharedPin;

    // The host's request function; never null (see answerNothing).
    HostCallback callback;
    SEGUIRecord record;
};

} // namespace zintrel
