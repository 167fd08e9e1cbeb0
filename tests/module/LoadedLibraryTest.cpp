// Drives the built plug-in library only through its two exports, as a host.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/LoadedLibrary.h"
#include "support/RecordingHost.h"

#include <gtest/gtest.h>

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

TEST_F(LoadedLibraryTest, RefusesWhatItDoesNotKnow) {
    EXPECT_EQ(library->makeModule()(1, 1, recorder.callback(), 0), nullptr);
    EXPECT_EQ(library->makeModule()(0, 3, recorder.callback(), 0), nullptr);
    EXPECT_TRUE(recorder.requests.empty());
}

} // namespace
} // namespace zintrel
