#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstdint>

namespace zintrel {

class SEModule_base;

// One processing-side pin: a slot of its owner's pin table, bound by `init`
// to its owner, index, datatype and the variable that holds its value. Pins
// live only inside the table; the frame creates, binds and destroys them.
class SEPin {
public:
    // The datatype of a slot that no declaration set up; outside the storage
    // table, so such a slot has no variable.
    static constexpr std::int32_t noDatatype = -1;

    SEPin() noexcept = default;
    virtual ~SEPin() = default;

    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;

    // Binds the pin. Without a variable of the module's, the datatype chooses
    // the pin's own storage; a datatype-5 pin then asks the host (request 7)
    // for its first value.
    void init(SEModule_base* owner, std::int32_t index, std::int32_t datatype, void* variableAddress);
    // The defined state of a slot that no declaration fills: it knows its
    // owner and index, has datatype -1, no variable and status 0.
    void initEmpty(SEModule_base* owner, std::int32_t index) noexcept;

    // Pin requests, each sent through the owner with this pin's index and the
    // float 0.0; the pointer comes first, the value second.
    std::int32_t pinRequest0(void* pointer, std::int32_t value);
    std::int32_t pinRequest4(void* pointer, std::int32_t value);
    // True when the host answers request 1 with anything but 0.
    bool pinRequest1();
    // The pin's variable holds the address of the host's float buffer; answers
    // the element at the host's current position (request 3) counted from the
    // buffer's start (request 8).
    float bufferFloat();

    void* getVariableAddress() const noexcept { return variableAddress; }
    SEModule_base* getOwner() const noexcept { return owner; }
    std::int32_t getIndex() const noexcept { return index; }
    std::int32_t getStatus() const noexcept { return status; }
    std::int32_t getDatatype() const noexcept { return datatype; }
    // The pin's own four bytes of storage, whether or not it uses them.
    std::uint32_t getStorage() const noexcept { return storage; }
    const void* getStorageAddress() const noexcept { return &storage; }

private:
    // Only pin status events change a pin's status, and the frame delivers them.
    friend class SEModule_base;
    void setStatus(std::int32_t newStatus) noexcept { status = newStatus; }

    // Where the pin's value lives: the module's variable, `storage`, or null.
    void* variableAddress = nullptr;
    // The instance whose callHost carries this pin's requests.
    SEModule_base* owner = nullptr;
    // The pin's processing-side index, equal to its slot in the table.
    std::int32_t index = 0;
    // The last status the host reported for the pin.
    std::int32_t status = 0;
    // Datatype code from the declaration.
    std::int32_t datatype = noDatatype;
    // The pin's own four bytes of value storage.
    std::uint32_t storage = 0;
};

} // namespace zintrel
