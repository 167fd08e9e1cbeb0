#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace zintrel::test {

// The virtual table slot that a pointer to a virtual member function names, or
// nothing for a pointer to a function that is not virtual. Both toolchains
// follow the Itanium C++ ABI on x86, where such a pointer is two words: for a
// virtual function the slot's byte offset in the table plus one (always odd),
// for any other the function's code address (always even); then the
// adjustment of `this`.
template <typename MemberFunction>
std::optional<std::ptrdiff_t> virtualSlotOf(MemberFunction function) {
    static_assert(sizeof function == 2 * sizeof(std::uintptr_t), "a pointer to member function of two words");
    std::uintptr_t words[2];
    std::memcpy(words, &function, sizeof words);
    if ((words[0] & 1u) == 0) {
        return std::nullopt;
    }
    return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}

// One virtual operation of a class and the slot it occupies.
struct OperationSlot {
    const char* name = nullptr;
    std::optional<std::ptrdiff_t> slot;
};

// Succeeds when the operations occupy consecutive slots in the order given,
// right behind the destructor: a class whose first virtual function is its
// destructor holds its two forms (the one that destroys, the one that also
// frees) in slots 0 and 1.
inline ::testing::AssertionResult followTheDestructorInOrder(std::initializer_list<OperationSlot> operations) {
    std::ptrdiff_t expected = 2;
    for (const OperationSlot& operation : operations) {
        if (operation.slot != expected) {
            return ::testing::AssertionFailure()
                   << operation.name << " is in slot "
                   << (operation.slot ? std::to_string(*operation.slot) : std::string("none (not virtual)"))
                   << ", expected slot " << expected;
        }
        ++expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace zintrel::test
