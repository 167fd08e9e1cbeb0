#pragma once

#include <cstdint>

namespace zintrel {

class SEModule_base;

// One processing-side pin: a slot of its owner's pin table, bound by `init`
// to its owner, index, datatype and the variable that holds its value.
class SEPin {
public:
    SEPin() = default;
    virtual ~SEPin() = default;

    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;

private:
    // Where the pin's value lives: the module's variable, `storage`, or null.
    void* variableAddress = nullptr;
    // The instance whose callHost carries this pin's requests.
    SEModule_base* owner = nullptr;
    // The pin's processing-side index, equal to its slot in the table.
    std::int32_t index = 0;
    // The last status the host reported for the pin.
    std::int32_t status = 0;
    // Datatype code from the declaration.
    std::int32_t datatype = -1;
    // The pin's own four bytes of value storage.
    std::uint32_t storage = 0;
};

} // namespace zintrel
