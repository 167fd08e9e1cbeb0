// Drives the built plug-in library only through its two exports, as a host.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/PinProperties.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/LoadedLibrary.h"
#include "support/RecordingHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zintrel {
namespace {

class LoadedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
        ASSERT_TRUE(library.has_value()) << error;
    }
    std::optional<host::LoadedLibrary> library;
    test::RecordingHost recorder;
};

TEST_F(LoadedLibraryTest, DescribesTheModule) {
    ModuleProperties properties{};
    ASSERT_EQ(library->getModuleProperties()(0, &properties), 1);
    EXPECT_STREQ(properties.id, "Zintrel");
    EXPECT_EQ(properties.version, 2230);
    EXPECT_EQ(library->getModuleProperties()(1, &properties), 0);
}

TEST_F(LoadedLibraryTest, CreatesAndEndsBothSidesThroughTheirRecords) {
    auto* processing = static_cast<SEModuleRecord*>(library->makeModule()(0, 1, recorder.callback(), 0x55));
    ASSERT_NE(processing, nullptr);
    EXPECT_EQ(processing->magic, seModuleRecordMagic);
    EXPECT_EQ(processing->hostData, 0x55);
    EXPECT_NE(processing->eventDispatcher, nullptr);
    EXPECT_NE(processing->processCode, 0u);
    EXPECT_EQ(processing->dispatcher(processing, 2, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(processing->dispatcher(processing, 99, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(processing->dispatcher(processing, 1, 0, 0, nullptr, 0.0f), 1);

    auto* gui = static_cast<SEGUIRecord*>(library->makeModule()(0, 2, recorder.callback(), 0x66));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->magic, seGuiRecordMagic);
    EXPECT_EQ(gui->hostData, 0x66);
    EXPECT_EQ(gui->dispatcher(gui, 13, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(gui->dispatcher(gui, 1, 0, 0, nullptr, 0.0f), 1);

    EXPECT_TRUE(recorder.requests.empty());
}

TEST_F(LoadedLibraryTest, DeclaresTwoGuiPinsThroughOpcode6) {
    auto* record = static_cast<SEModuleRecord*>(library->makeModule()(0, 1, recorder.callback(), 0));
    ASSERT_NE(record, nullptr);
    struct Case {
        std::int32_t index;
        const char* name;
        std::int32_t direction;
        std::int32_t datatype;
    };
    for (const Case c : {Case{0, "Animation Position", 0, 6}, Case{1, "List", 1, 0}}) {
        SCOPED_TRACE(c.name);
        PinProperties properties{};
        EXPECT_EQ(record->dispatcher(record, 6, c.index, 0, &properties, 0.0f), 1);
        EXPECT_STREQ(properties.name, c.name);
        EXPECT_EQ(properties.direction, c.direction);
        EXPECT_EQ(properties.datatype, c.datatype);
        EXPECT_EQ(properties.flags, pinFlagGui);
        EXPECT_EQ(properties.variableAddress, nullptr);
    }
    for (const std::int32_t index : {2, -1}) {
        PinProperties properties;
        std::memset(&properties, 0x5A, sizeof properties);
        const PinProperties before = properties;
        EXPECT_EQ(record->dispatcher(record, 6, index, 0, &properties, 0.0f), 0) << index;
        EXPECT_EQ(std::memcmp(&properties, &before, sizeof properties), 0) << index;
    }
    EXPECT_EQ(record->dispatcher(record, 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(recorder.requests.empty());
}

TEST_F(LoadedLibraryTest, OpeningAsksForThePinCountThenReportsOpening) {
    recorder.answer = [](const test::Request& request) { return request.opcode == 14 ? 2 : 0; };
    auto* record = static_cast<SEModuleRecord*>(library->makeModule()(0, 1, recorder.callback(), 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatcher(record, 0, 0, 0, nullptr, 0.0f), 0);
    EXPECT_THAT(recorder.opcodes(), ::testing::ElementsAre(14, 10));
    for (const test::Request& request : recorder.requests) {
        EXPECT_EQ(request.record, record) << request.opcode;
        EXPECT_EQ(request.index, 0) << request.opcode;
        EXPECT_EQ(request.pointer, nullptr) << request.opcode;
    }
    EXPECT_EQ(record->dispatcher(record, 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(recorder.requests.size(), 2u) << "ending sends no request";
}

TEST_F(LoadedLibraryTest, RefusesWhatItDoesNotKnow) {
    EXPECT_EQ(library->makeModule()(1, 1, recorder.callback(), 0), nullptr);
    EXPECT_EQ(library->makeModule()(0, 3, recorder.callback(), 0), nullptr);
    EXPECT_TRUE(recorder.requests.empty());
}

} // namespace
} // namespace zintrel
