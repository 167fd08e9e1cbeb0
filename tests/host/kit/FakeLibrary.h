#pragma once

#include "abi/Exports.h"
#include "abi/PinProperties.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zintrel::test {

// A module library in the test program itself, with the two entry points'
// signatures, whose instances do only what the test scripts: they declare the
// given pins, run the test's code on GUI opcode 7 and send whatever requests
// the test sends through them. It shows the host kit's side of the contract
// without our module's own rules in the way.
class FakeLibrary {
public:
    // One instance: its record and the request function it was given.
    struct Instance {
        SEGUIRecord gui{};
        SEModuleRecord processing{};
        InstanceType type = InstanceType::processing;
        HostCallback callback = nullptr;

        void* record() noexcept;
        // Sends a request of the instance's side to the host, naming this
        // instance's record.
        std::int32_t send(ProcessingRequest request, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float number = 0.0f);
        std::int32_t send(GuiRequest request, std::int32_t index = 0, std::int32_t value = 0, void* pointer = nullptr,
                          float number = 0.0f);
    };

    // The opcode on which either dispatcher throws.
    static constexpr std::int32_t throwingOpcode = 99;

    FakeLibrary();
    ~FakeLibrary();
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    static GetModulePropertiesFunction getModuleProperties() noexcept;
    static MakeModuleFunction makeModule() noexcept;

    // The instance behind a record the fake library answered, or null.
    Instance* instanceOf(const void* record) noexcept;
    std::size_t liveInstances() const noexcept { return instances.size(); }

    // What the processing side declares through opcode 6.
    std::vector<PinProperties> declarations;
    // Run on GUI opcode 7 with the instance and the pin index.
    std::function<void(Instance&, std::int32_t pin)> onPinChanged;
    // Makes `makeModule` send request 17 from the new record before answering it.
    bool requestDuringCreation = false;
    // The record that request names when it is not null, in place of the new
    // one: an ended instance's, as when the allocator hands its memory out
    // again for the instance being made.
    void* creationRequestRecord = nullptr;

private:
    static void* ZINTREL_CALL make(std::int32_t moduleIndex, std::int32_t instanceType, HostCallback callback,
                                   std::int32_t hostData);
    static std::int32_t ZINTREL_CALL properties(std::int32_t moduleIndex, ModuleProperties* properties);
    static std::int32_t ZINTREL_CALL dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                              void* pointer, float number);

    std::vector<std::unique_ptr<Instance>> instances;
    FakeLibrary* outer; // the fake library this one stands in for while it lives
};

} // namespace zintrel::test
