// How a crash handler finds the library's call that led to a fault outside
// it: the first word up the stack that returns into the library's code right
// after a call instruction.

#include "host/isolation/ReturnAddressScan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zintrel::test {
namespace {

using host::CodeRange;
using host::ReturnAddressScan;

// A stretch of "code" whose bytes a case lays out, as the range the scan is given.
struct FakeCode {
    std::array<unsigned char, 64> bytes{};

    FakeCode() { bytes.fill(0x90); } // nop
    std::uintptr_t at(std::size_t offset) const { return reinterpret_cast<std::uintptr_t>(bytes.data()) + offset; }
    CodeRange range() const { return CodeRange{at(0), at(bytes.size())}; }
    // Lays `instruction` out so that it ends at `end`.
    void endingAt(std::size_t end, std::vector<unsigned char> instruction) {
        std::copy(instruction.begin(), instruction.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end - instruction.size()));
    }
};

TEST(ReturnAddressScanTest, AReturnAddressFollowsACallInstruction) {
    const struct {
        const char* name;
        std::vector<unsigned char> instruction;
        bool call;
    } cases[] = {
        {"call rel32", {0xE8, 0x10, 0x20, 0x30, 0x40}, true},
        {"call eax", {0xFF, 0xD0}, true},
        {"call [eax]", {0xFF, 0x10}, true},
        {"call [ebp+8]", {0xFF, 0x55, 0x08}, true},
        {"call [esp+4], a SIB byte and an 8-bit displacement", {0xFF, 0x54, 0x24, 0x04}, true},
        {"call [absolute], an import's slot", {0xFF, 0x15, 0x00, 0x10, 0x00, 0x70}, true},
        {"call [ebx+0x100]", {0xFF, 0x93, 0x00, 0x01, 0x00, 0x00}, true},
        {"call [eax*4+table], a SIB byte without a base", {0xFF, 0x14, 0x85, 0x00, 0x10, 0x00, 0x70}, true},
        {"jmp eax is no call", {0xFF, 0xE0}, false},
        {"push [ebp+8] is no call", {0xFF, 0x75, 0x08}, false},
        {"jmp rel32 is no call", {0xE9, 0x10, 0x20, 0x30, 0x40}, false},
        {"a function's first byte after padding", {0x90, 0x90}, false},
    };
    for (const auto& entry : cases) {
        FakeCode code;
        code.endingAt(32, entry.instruction);
        EXPECT_EQ(ReturnAddressScan::followsCall(code.at(32), code.range()), entry.call) << entry.name;
    }
}

TEST(ReturnAddressScanTest, NoByteBeforeTheRangeIsRead) {
    // A direct call's opcode would lie 5 bytes back, before the range's start:
    // the scan must not read it, and finds no call.
    FakeCode code;
    code.bytes[0] = 0xE8;
    const CodeRange tail{code.at(2), code.at(code.bytes.size())};
    EXPECT_FALSE(ReturnAddressScan::followsCall(code.at(5), tail));
    EXPECT_TRUE(ReturnAddressScan::followsCall(code.at(5), code.range()));
}

TEST(ReturnAddressScanTest, TheInnermostReturnIntoTheLibraryIsFound) {
    FakeCode code;
    code.endingAt(20, {0xE8, 0, 0, 0, 0});
    code.endingAt(40, {0xFF, 0xD1});
    const CodeRange ranges[] = {CodeRange{1, 2}, code.range()};
    const struct {
        const char* name;
        std::vector<std::uintptr_t> stack;
        std::uintptr_t found;
    } cases[] = {
        {"a return address among other words", {0, 0x12345678, code.at(20), code.at(40)}, code.at(20)},
        {"a pointer into the code not after a call is passed over", {code.at(21), code.at(40)}, code.at(40)},
        {"a pointer outside every range is passed over", {code.at(64), code.at(40)}, code.at(40)},
        {"none", {0, code.at(10), 7}, 0},
        {"an empty stretch", {}, 0},
    };
    for (const auto& entry : cases) {
        const std::uintptr_t* from = entry.stack.data();
        EXPECT_EQ(ReturnAddressScan::innermost(from, from + entry.stack.size(), ranges, 2), entry.found) << entry.name;
    }
    // The scan ends where it is told: a return address past the bound is not read.
    const std::vector<std::uintptr_t> stack = {0, code.at(20)};
    EXPECT_EQ(ReturnAddressScan::innermost(stack.data(), stack.data() + 1, ranges, 2), 0u);
}

} // namespace
} // namespace zintrel::test
