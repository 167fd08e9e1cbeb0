/*
 * Plays a module library inside the test process, behind the same kind of entry points a host
 * would get from a loaded one. Those entry points are static functions without context, so they
 * work on the FakeLibrary that `current` points to, and one must be alive whenever a host calls
 * them. make builds an instance and hands its record to the host; dispatch later finds the
 * instance again by that record's address, until a close opcode destroys it. In the other
 * direction, an instance sends its requests through the callback it was made with.
 */
#include "FakeLibrary.h"

#include <algorithm>
#include <stdexcept>

namespace zintrel::test {

namespace {

// The entry points carry no context: the fake library alive is reached here.
FakeLibrary* current = nullptr;

} // namespace

// The record is a member of the instance, so its address identifies the instance and is valid only
// as long as the instance lives.
void* FakeLibrary::Instance::record() noexcept {
    return type == InstanceType::gui ? static_cast<void*>(&gui) : static_cast<void*>(&processing);
}

std::int32_t FakeLibrary::Instance::send(ProcessingRequest request, std::int32_t index, std::int32_t value,
                                         void* pointer, float number) {
    return callback(record(), codeNumber(request), index, value, pointer, number);
}

std::int32_t FakeLibrary::Instance::send(GuiRequest request, std::int32_t index, std::int32_t value, void* pointer,
                                         float number) {
    return callback(record(), codeNumber(request), index, value, pointer, number);
}

// The library that was current is remembered and put back by the destructor, so libraries may be
// nested as long as they are destroyed in the reverse order of their making.
FakeLibrary::FakeLibrary() : outer(current) { current = this; }

FakeLibrary::~FakeLibrary() { current = outer; }

GetModulePropertiesFunction FakeLibrary::getModuleProperties() noexcept { return &properties; }

MakeModuleFunction FakeLibrary::makeModule() noexcept { return &make; }

// The address is only compared, never read through, so any pointer may be asked about; one that is
// no live instance's record gives null.
FakeLibrary::Instance* FakeLibrary::instanceOf(const void* record) noexcept {
    const auto found = std::find_if(instances.begin(), instances.end(),
                                    [record](const auto& instance) { return instance->record() == record; });
    return found != instances.end() ? found->get() : nullptr;
}

// The version is filled in even for an index that has no module. Only index 0 has one, so a host
// counting upwards gets 0 at index 1.
std::int32_t ZINTREL_CALL FakeLibrary::properties(std::int32_t moduleIndex, ModuleProperties* properties) {
    properties->version = modulePropertiesVersion;
    if (moduleIndex != 0) {
        return 0;
    }
    properties->id = "fake";
    properties->name = "Fake";
    properties->about = "";
    return 1;
}

void* ZINTREL_CALL FakeLibrary::make(std::int32_t, std::int32_t instanceType, HostCallback callback,
                                     std::int32_t hostData) {
    auto instance = std::make_unique<Instance>();
    instance->type = static_cast<InstanceType>(instanceType);
    instance->callback = callback;
    // Both records are filled whatever the type, and record() picks the one the host sees.
    instance->gui = SEGUIRecord{seGuiRecordMagic, seGuiRecordVersion, &dispatch, hostData, instance.get(), {}};
    instance->processing.magic = seModuleRecordMagic;
    instance->processing.version = seModuleRecordVersion;
    instance->processing.hostData = hostData;
    instance->processing.instance = instance.get();
    instance->processing.dispatcher = &dispatch;
    // This request reaches the host before makeModule has returned, when the host does not yet
    // know the record. The instance is not in the list yet either, so instanceOf would not find
    // it.
    if (current->requestDuringCreation) {
        void* const named =
            current->creationRequestRecord != nullptr ? current->creationRequestRecord : instance->record();
        callback(named, codeNumber(GuiRequest::getWideText), 0, 0, nullptr, 0.0f);
    }
    // Moving the pointer into the list leaves the instance where it is, so the record addresses
    // already given out stay valid.
    current->instances.push_back(std::move(instance));
    return current->instances.back()->record();
}

std::int32_t ZINTREL_CALL FakeLibrary::dispatch(void* record, std::int32_t opcode, std::int32_t index, std::int32_t,
                                                void* pointer, float) {
    Instance* instance = current->instanceOf(record);
    // The throw comes before the instance is used, so it does not depend on the record.
    if (opcode == throwingOpcode) {
        throw std::runtime_error("thrown by the fake library");
    }
    const bool gui = instance->type == InstanceType::gui;
    if (opcode == (gui ? codeNumber(GuiOpcode::close) : codeNumber(ProcessingOpcode::close))) {
        // This destroys the instance and the record the host holds, so nothing may touch either
        // afterwards and the call returns at once.
        std::erase_if(current->instances, [instance](const auto& live) { return live.get() == instance; });
        return 1;
    }
    if (!gui && opcode == codeNumber(ProcessingOpcode::getPinProperties)) {
        // An index outside the declarations gets 0 and leaves the caller's properties untouched;
        // with two declarations, index 2 is the first refused.
        if (index < 0 || static_cast<std::size_t>(index) >= current->declarations.size()) {
            return 0;
        }
        *static_cast<PinProperties*>(pointer) = current->declarations[static_cast<std::size_t>(index)];
        return 1;
    }
    // The hook is optional, and its call still ends in the 0 below, so a reported change returns 0
    // with or without it.
    if (gui && opcode == codeNumber(GuiOpcode::guiPinChanged) && current->onPinChanged) {
        current->onPinChanged(*instance, index);
    }
    return 0;
}

} // namespace zintrel::test
