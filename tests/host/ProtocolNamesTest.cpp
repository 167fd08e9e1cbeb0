// The names the emulator prints for flags, codes and floats.

#include "host/ProtocolNames.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"

#include <gtest/gtest.h>

#include <limits>

namespace zintrel::host {
namespace {

// Names come in a fixed order, not by bit value, and the bits without a name follow as one hex
// number. For -1, taking 0x8408 (the three named bits) out of 0xFFFFFFFF leaves 0xFFFF7BF7, so the
// rest is printed as unsigned. Zero reads "none", not an empty text.
TEST(ProtocolNamesTest, FlagsByNameThenOtherBitsInHex) {
    const struct {
        std::int32_t flags;
        const char* names;
    } cases[] = {
        {0, "none"},
        {0x400, "gui"},
        {0x8400, "gui|process"},
        {0x8, "repeat"},
        {0x8408, "gui|process|repeat"},
        {0x410, "gui|0x10"},
        {0x3, "0x3"},
        {-1, "gui|process|repeat|0xFFFF7BF7"},
    };
    for (const auto& flagCase : cases) {
        EXPECT_EQ(pinFlagNames(flagCase.flags), flagCase.names) << "flags " << flagCase.flags;
    }
}

// The fallback word depends on the function, "opcode" or "request", and the number is signed
// decimal, so -1 stays -1.
TEST(ProtocolNamesTest, CodesWithoutANameReadAsNumbers) {
    EXPECT_EQ(processingOpcodeName(codeNumber(ProcessingOpcode::processFunctionInfo)), "processFunctionInfo");
    EXPECT_EQ(processingOpcodeName(4), "opcode 4");
    EXPECT_EQ(processingOpcodeName(14), "opcode 14");
    EXPECT_EQ(guiOpcodeName(codeNumber(GuiOpcode::guiPinChanged)), "guiPinChanged");
    EXPECT_EQ(guiOpcodeName(13), "opcode 13");
    EXPECT_EQ(guiOpcodeName(-1), "opcode -1");
    EXPECT_EQ(processingRequestName(codeNumber(ProcessingRequest::moduleOpened)), "moduleOpened");
    EXPECT_EQ(processingRequestName(2), "request 2");
    EXPECT_EQ(guiRequestName(codeNumber(GuiRequest::getWideText)), "getWideText");
    EXPECT_EQ(guiRequestName(99), "request 99");
}

// The bits are shown because -0 compares equal to 0 and differs from it in the sign bit alone.
TEST(ProtocolNamesTest, FloatsShowTheirBits) {
    EXPECT_EQ(describeFloat(0.3333333432674407958984375f), "0.333333343 (0x3EAAAAAB)");
    EXPECT_EQ(describeFloat(-0.0f), "-0 (0x80000000)");
    EXPECT_EQ(hexAddress(nullptr), "null");
}

} // namespace
} // namespace zintrel::host
