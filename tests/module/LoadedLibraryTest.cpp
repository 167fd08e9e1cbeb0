// Drives the built plug-in library only through its two exports, as a host.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/PinProperties.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/LoadedLibrary.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zintrel {
namespace {

// Each test gets its own fixture object, so the library is loaded afresh for every test. A failed
// load ends SetUp before `host` is made, and the test body is then skipped.
class LoadedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
        ASSERT_TRUE(library.has_value()) << error;
        host.emplace(*library);
    }
    // The framework calls this even after a fatal failure in SetUp, when `host` is still empty;
    // resetting an empty optional does nothing.
    void TearDown() override { host.reset(); }

    void* create(InstanceType type, std::int32_t hostData = 0) { return host->create(type, hostData); }

    // Declared before `host`, so destruction in reverse order also drops the host first and the
    // library last.
    std::optional<host::LoadedLibrary> library;
    // Made once the library is loaded; gone before it is unloaded.
    std::optional<test::TestHost> host;
};

TEST_F(LoadedLibraryTest, DescribesTheModule) {
    ModuleProperties properties{};
    ASSERT_EQ(library->getModuleProperties()(0, &properties), 1);
    EXPECT_STREQ(properties.id, "Zintrel");
    EXPECT_EQ(properties.version, 2230);
    // Index 0 is answered with 1 and index 1 with 0, so the library offers a single module.
    EXPECT_EQ(library->getModuleProperties()(1, &properties), 0);
}

TEST_F(LoadedLibraryTest, CreatesAndEndsBothSidesThroughTheirRecords) {
    // The pointer handed back is the record itself, so it can be cast to the record type of the
    // side asked for. The host data passed in, 0x55 here, must come back in that record.
    auto* processing = static_cast<SEModuleRecord*>(create(InstanceType::processing, 0x55));
    ASSERT_NE(processing, nullptr);
    EXPECT_EQ(processing->magic, seModuleRecordMagic);
    EXPECT_EQ(processing->hostData, 0x55);
    EXPECT_NE(processing->eventDispatcher, nullptr);
    EXPECT_NE(processing->processCode, 0u);
    EXPECT_EQ(host->dispatch(processing, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(host->dispatch(processing, 99), 0); // outside the table
    EXPECT_EQ(host->end(processing), 1);

    auto* gui = static_cast<SEGUIRecord*>(create(InstanceType::gui, 0x66));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->magic, seGuiRecordMagic);
    EXPECT_EQ(gui->hostData, 0x66);
    EXPECT_EQ(host->dispatch(gui, 13), 0); // outside the table
    EXPECT_EQ(host->end(gui), 1);

    // Neither side was opened, so creating, the calls above and ending must all have passed
    // without a request to the host.
    EXPECT_TRUE(host->keptRequests().empty());
}

TEST_F(LoadedLibraryTest, DeclaresTwoGuiPinsThroughOpcode6) {
    void* record = create(InstanceType::processing);
    ASSERT_NE(record, nullptr);
    const std::int32_t getPinProperties = codeNumber(ProcessingOpcode::getPinProperties);
    struct Case {
        std::int32_t index;
        const char* name;
        std::int32_t direction;
        std::int32_t datatype;
    };
    for (const Case c : {Case{0, "Animation Position", 0, 6}, Case{1, "List", 1, 0}}) {
        SCOPED_TRACE(c.name);
        PinProperties properties{};
        // The pin index travels as the index argument and the record to fill as the pointer; an
        // answer of 1 means that the record was filled.
        EXPECT_EQ(host->dispatch(record, getPinProperties, c.index, 0, &properties), 1);
        EXPECT_STREQ(properties.name, c.name);
        EXPECT_EQ(properties.direction, c.direction);
        EXPECT_EQ(properties.datatype, c.datatype);
        EXPECT_EQ(properties.flags, pinFlagGui);
        EXPECT_EQ(properties.variableAddress, nullptr);
    }
    // 2 is the first index past the two pins and -1 lies just below them. The record is filled
    // with 0x5A rather than zeros, so that even a stray write of 0 would show in the byte
    // comparison.
    for (const std::int32_t index : {2, -1}) {
        PinProperties properties;
        std::memset(&properties, 0x5A, sizeof properties);
        const PinProperties before = properties;
        EXPECT_EQ(host->dispatch(record, getPinProperties, index, 0, &properties), 0) << index;
        EXPECT_EQ(std::memcmp(&properties, &before, sizeof properties), 0) << index;
    }
    EXPECT_EQ(host->end(record), 1);
    EXPECT_TRUE(host->keptRequests().empty());
}

TEST_F(LoadedLibraryTest, OpeningAsksForThePinCountThenReportsOpening) {
    host->setAnswers({.pinCount = 2});
    void* record = create(InstanceType::processing);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(host->dispatch(record, codeNumber(ProcessingOpcode::open)), 0);
    // ElementsAre checks the order and the number of requests, so an extra, repeated or swapped
    // request fails as well.
    EXPECT_THAT(host->processingRequestCodes(),
                ::testing::ElementsAre(ProcessingRequest::pinCount, ProcessingRequest::moduleOpened));
    for (const host::HostRequest& request : host->keptRequests()) {
        EXPECT_EQ(request.record, record) << request.request;
        EXPECT_EQ(request.index, 0) << request.request;
        EXPECT_EQ(request.pointer, nullptr) << request.request;
    }
    EXPECT_EQ(host->end(record), 1);
    EXPECT_EQ(host->keptRequests().size(), 2u) << "ending sends no request";
}

TEST_F(LoadedLibraryTest, RefusesWhatItDoesNotKnow) {
    // Here the module index is unknown while the type is valid; the next call has a valid index
    // and an unknown type. Either one alone must give null.
    EXPECT_EQ(host->makeModule(1, codeNumber(InstanceType::processing)), nullptr);
    EXPECT_EQ(host->makeModule(0, 3), nullptr);
    EXPECT_TRUE(host->keptRequests().empty());
}

// Unloading must take the library out of the process, so that a host can
// unload it and load a new build of it in its place; each round uses both
// sides first.
TEST(LibraryUnloading, EachUnloadTakesTheImageOutOfTheProcess) {
    // Later rounds also show that the library loads and works again after an earlier unload.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Declared outside the inner block so that the address outlives the library. After
        // unloading it is only passed on for the lookup and must not be read through.
        const void* inside = nullptr;
        {
            std::string error;
            const auto library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
            ASSERT_TRUE(library.has_value()) << error;
            inside = library->addressInImage();
            // Seeing the image while it is loaded gives the later check its meaning: the same
            // lookup with the same address must change from true to false.
            ASSERT_TRUE(host::LoadedLibrary::imageInProcess(ZINTREL_LIBRARY_PATH, inside)) << "while loaded";
            // Declared after `library`, so at the end of the block the host goes first and the
            // library is released last, before the check that follows the block.
            test::TestHost host(*library);
            for (const InstanceType type : {InstanceType::processing, InstanceType::gui}) {
                void* record = host.create(type);
                ASSERT_NE(record, nullptr) << "type " << codeNumber(type);
                // Each side has its own opcode enumeration, so the first call is picked by type;
                // both sides must answer it with 0.
                const std::int32_t opcode0 = type == InstanceType::processing ? codeNumber(ProcessingOpcode::open)
                                                                              : codeNumber(GuiOpcode::guiOpcode0);
                EXPECT_EQ(host.dispatch(record, opcode0), 0);
                EXPECT_EQ(host.end(record), 1);
            }
        }
        EXPECT_FALSE(host::LoadedLibrary::imageInProcess(ZINTREL_LIBRARY_PATH, inside)) << "after unloading";
    }
}

} // namespace
} // namespace zintrel
