/*
 * Exercises the two entry points, getModuleProperties and makeModule, for what they answer, write
 * and allocate. The property tests lay the record over bytes of a known pattern, so that a stray
 * write shows up as a changed byte. The creation tests go through a TestHost, which keeps the
 * requests a module sends, or call makeModule directly when exact allocation counts matter. A
 * record that was created is ended again within its test, through the host or through endInstance.
 */
#include "module/EntryPoints.h"

#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zintrel {
namespace {

using test::AllocationScope;
using test::TestHost;

// Not zero, so that a field cleared by mistake is noticed as well as one filled in. A write of
// this same value would go unseen.
constexpr unsigned char canary = 0xA5;

// The constructor fills the whole array, the 16 bytes after the record included, and record() only
// looks at those bytes as a ModuleProperties. No field is initialized on the way, so whatever the
// entry point leaves alone still holds the canary.
struct CanaryProperties {
    CanaryProperties() { std::memset(bytes, canary, sizeof bytes); }
    ModuleProperties& record() { return *reinterpret_cast<ModuleProperties*>(bytes); }
    // Bytes past the 24-byte record must never be touched.
    alignas(ModuleProperties) unsigned char bytes[sizeof(ModuleProperties) + 16]{};
};

// Takes a half-open range, so an empty one counts as unchanged.
bool unchangedFrom(const unsigned char* begin, const unsigned char* end) {
    for (const unsigned char* byte = begin; byte != end; ++byte) {
        if (*byte != canary) {
            return false;
        }
    }
    return true;
}

// Closes an instance through the dispatcher in its own record, with no host involved. The instance
// type must be the one the record was created with, because it decides which record layout the
// pointer is cast to.
std::int32_t endInstance(void* record, InstanceType instanceType) {
    if (instanceType == InstanceType::processing) {
        return static_cast<SEModuleRecord*>(record)->dispatcher(record, codeNumber(ProcessingOpcode::close), 0, 0,
                                                                nullptr, 0.0f);
    }
    return static_cast<SEGUIRecord*>(record)->dispatcher(record, codeNumber(GuiOpcode::close), 0, 0, nullptr, 0.0f);
}

TEST(GetModuleProperties, DescribesModuleZeroAndLeavesTheRestAsTheHostPutIt) {
    CanaryProperties properties;
    ASSERT_EQ(getModuleProperties(0, &properties.record()), 1);
    const ModuleProperties& record = properties.record();
    EXPECT_STREQ(record.id, "Zintrel");
    EXPECT_STREQ(record.name, "Zintrel v1.0");
    EXPECT_EQ(record.flags, 0x100);
    EXPECT_EQ(record.version, 2230);
    // The four reserved bytes lie inside the record, yet must keep the canary even when the call
    // succeeds.
    const unsigned char* reserved = properties.bytes + offsetof(ModuleProperties, reserved);
    EXPECT_TRUE(unchangedFrom(reserved, reserved + 4));
    EXPECT_TRUE(unchangedFrom(properties.bytes + sizeof(ModuleProperties), std::end(properties.bytes)));
}

TEST(GetModuleProperties, AboutTextEndsInAnExampleAddressWithoutLineFeed) {
    ModuleProperties record{};
    ASSERT_EQ(getModuleProperties(0, &record), 1);
    const std::string about = record.about;
    const std::string head = "Cycle through a list with a bitmap image\nversion 1.0\nby Vardeko\n\n";
    // This has to stop the test on a mismatch: with an about text shorter than the head, the
    // substr below would throw.
    ASSERT_EQ(about.compare(0, head.size(), head), 0) << about;
    const std::string address = about.substr(head.size());
    EXPECT_FALSE(address.empty());
    EXPECT_EQ(address.find('\n'), std::string::npos);
    EXPECT_EQ(address.find('\r'), std::string::npos);
    EXPECT_NE(address.find(".example"), std::string::npos) << address;
}

// A refused index still gets the version. The bytes are checked in two stretches, before the
// version and from 4 bytes after its start to the end of the array, so that the version is the
// only gap.
TEST(GetModuleProperties, OtherIndicesWriteOnlyTheVersion) {
    for (const std::int32_t index : {1, -1, 2, 0x7FFFFFFF}) {
        CanaryProperties properties;
        EXPECT_EQ(getModuleProperties(index, &properties.record()), 0) << index;
        EXPECT_EQ(properties.record().version, 2230) << index;
        const unsigned char* version = properties.bytes + offsetof(ModuleProperties, version);
        EXPECT_TRUE(unchangedFrom(properties.bytes, version)) << index;
        EXPECT_TRUE(unchangedFrom(version + 4, std::end(properties.bytes))) << index;
    }
}

TEST(MakeModule, RefusesUnknownModulesAndInstanceTypesWithoutARequest) {
    struct Case {
        std::int32_t moduleIndex;
        std::int32_t instanceType;
    };
    // Modules 1 and -1 are tried with types 1 and 2, module 0 with types 0, 3 and -1, and the last
    // pair is wrong on both counts.
    for (const Case c : {Case{1, 1}, Case{-1, 2}, Case{0, 0}, Case{0, 3}, Case{0, -1}, Case{1, 3}}) {
        // The host is built before the scope opens, so its own set-up is not counted.
        TestHost host(&getModuleProperties, &makeModule);
        AllocationScope allocations;
        EXPECT_EQ(host.makeModule(c.moduleIndex, c.instanceType, 7), nullptr)
            << "module " << c.moduleIndex << " type " << c.instanceType;
        EXPECT_TRUE(host.keptRequests().empty());
        EXPECT_EQ(allocations.allocations(), 0);
    }
}

TEST(MakeModule, CreatesEachSideWithItsOwnRecordAndNoRequest) {
    struct Case {
        InstanceType instanceType;
        std::uint32_t magic;
    };
    for (const Case c :
         {Case{InstanceType::processing, seModuleRecordMagic}, Case{InstanceType::gui, seGuiRecordMagic}}) {
        const std::int32_t type = codeNumber(c.instanceType);
        TestHost host(&getModuleProperties, &makeModule);
        // Two instances live side by side, to show that a second call does not hand out the first
        // record again and that ending one leaves the other able to end normally.
        void* first = host.makeModule(0, type, 11);
        void* second = host.makeModule(0, type, 12);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        // The magic is read as the first four bytes of the record, which lets one check serve both
        // record types.
        EXPECT_EQ(*static_cast<std::uint32_t*>(first), c.magic);
        EXPECT_TRUE(host.keptRequests().empty()) << "type " << type;
        EXPECT_EQ(host.end(first), 1);
        EXPECT_EQ(host.end(second), 1);
        EXPECT_TRUE(host.keptRequests().empty()) << "type " << type;
    }
}

TEST(MakeModule, CreatingAllocatesOnceAndEndingFreesExactlyThat) {
    for (const InstanceType instanceType : {InstanceType::processing, InstanceType::gui}) {
        const std::int32_t type = codeNumber(instanceType);
        AllocationScope allocations;
        // Called without a TestHost, so that only the module's allocations are counted. The host
        // function is null, so neither creating nor closing may send a request through it.
        void* record = makeModule(0, type, nullptr, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(allocations.allocations(), 1) << "type " << type;
        EXPECT_EQ(allocations.frees(), 0) << "type " << type;
        EXPECT_EQ(endInstance(record, instanceType), 1);
        // Still one allocation after the close and nothing live: closing allocated nothing and
        // freed the one block.
        EXPECT_EQ(allocations.allocations(), 1) << "type " << type;
        EXPECT_EQ(allocations.live(), 0) << "type " << type;
    }
}

TEST(MakeModule, AnswersNullWhenMemoryRunsOut) {
    for (const InstanceType instanceType : {InstanceType::processing, InstanceType::gui}) {
        TestHost host(&getModuleProperties, &makeModule);
        AllocationScope allocations;
        // Armed last, after the host and the scope exist, so that the failure falls on an
        // allocation made during create(). The failure count of 1 proves that it was really met
        // and that null was not answered for some other reason.
        test::failAllocation(1);
        EXPECT_EQ(host.create(instanceType), nullptr) << "type " << codeNumber(instanceType);
        EXPECT_EQ(allocations.failures(), 1);
        EXPECT_EQ(allocations.live(), 0);
        EXPECT_TRUE(host.keptRequests().empty());
    }
}

} // namespace
} // namespace zintrel
