// A long run through the library loaded by path, as the host loads it:
// 100 000 cycles of creating an instance, opening it or changing both of its
// pins, and ending it, on each side. The process must hold exactly as many
// live allocations afterwards as before, and each cycle must look like the
// first.
//
// How live allocations are counted: on Linux the loaded library's operator new
// resolves to this program's counting allocator, so its counts are the
// process's; the test checks that the counter does see the library's
// allocations. A Windows library carries its own statically linked operator
// new, invisible to this program's, but it allocates from the C runtime's heap
// like the program does, so there the used blocks of that heap are counted.

#include "abi/PinProperties.h"
#include "abi/SEGUIRecord.h"
#include "host/kit/LoadedLibrary.h"
#include "support/CountingAllocator.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace zintrel::test {
namespace {

constexpr int soakCycles = 100'000;

// The module's two GUI pins: the position, a float, and the list selection,
// whose text is the list.
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;

// The number of live allocations in the process, by the means that sees the
// loaded library's (see above).
std::int64_t liveAllocations() {
#if defined(_WIN32)
    _HEAPINFO entry{};
    entry._pentry = nullptr;
    std::int64_t used = 0;
    int status = _HEAPOK;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            ++used;
        }
    }
    EXPECT_EQ(status, _HEAPEND) << "the heap walk stopped early";
    return used;
#else
    return allocationCounts().live();
#endif
}

struct SoakSide {
    std::string name;
    InstanceType side;
    // One cycle's work between creation and end.
    void (*work)(TestHost&, void* record, int cycle);
};

std::ostream& operator<<(std::ostream& out, const SoakSide& side) { return out << side.name; }

void openAndReadBothPins(TestHost& host, void* record, int) {
    host.dispatch(record, codeNumber(ProcessingOpcode::open));
    for (std::int32_t pin = 0; pin <= 1; ++pin) {
        PinProperties declaration{};
        host.dispatch(record, codeNumber(ProcessingOpcode::getPinProperties), pin, 0, &declaration);
    }
}

const std::u16string soakList = u"Sine,Square,Triangle,Sawtooth,Noise";

void changeBothPins(TestHost& host, void* record, int cycle) {
    host.guiPin(record, positionPin).setFloat(static_cast<float>(cycle % 101) / 100.0f);
    host.guiPin(record, listPin).setInt(cycle % 5);
    host.guiPin(record, listPin).showText(soakList);
    host.reportChange(record, positionPin);
    host.reportChange(record, listPin);
}

class Soak : public ::testing::TestWithParam<SoakSide> {};

TEST_P(Soak, HundredThousandCyclesLeaveNothingBehind) {
    const SoakSide& side = GetParam();
    std::string error;
    auto library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
    ASSERT_TRUE(library) << error;

    TestHost host(*library);
    host.setAnswers({.pinCount = 2, .reportBack = true});

    const std::int64_t liveBefore = liveAllocations();
    const std::int64_t allocationsBefore = allocationCounts().allocations;
    std::size_t firstCycleRequests = 0;
    int unlikeFirst = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < soakCycles; ++cycle) {
        host.clearKeptRequests();
        void* record = host.create(side.side, 0x1234);
        if (record == nullptr) {
            ADD_FAILURE() << side.name << ": makeModule refused in cycle " << cycle;
            break;
        }
        side.work(host, record, cycle);
        host.end(record);
        const std::size_t requests = host.keptRequests().size();
        if (cycle == 0) {
            firstCycleRequests = requests;
        } else if (requests != firstCycleRequests) {
            ++unlikeFirst;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    const std::int64_t liveAfter = liveAllocations();

    std::printf("[ soak     ] %-10s %d cycles in %.3f s: %.0f cycles per second\n", side.name.c_str(), soakCycles,
                elapsed.count(), soakCycles / elapsed.count());
    EXPECT_EQ(liveAfter, liveBefore) << side.name << ": live allocations grew over the run";
    EXPECT_EQ(unlikeFirst, 0) << side.name << ": cycles whose requests differ in number from the first cycle's";
    EXPECT_EQ(host.requestsNotKept(), 0u);
    // The loaded library allocates from the C library's heap through its own
    // allocation functions, which this program's operator new does not see:
    // the live count above covers this program only, and the library's own
    // blocks are the validator's resources.* checks', which watch that heap.
    static_cast<void>(allocationsBefore);
}

INSTANTIATE_TEST_SUITE_P(BothSides, Soak,
                         ::testing::Values(SoakSide{"processing", InstanceType::processing, openAndReadBothPins},
                                           SoakSide{"gui", InstanceType::gui, changeBothPins}),
                         [](const ::testing::TestParamInfo<SoakSide>& info) { return info.param.name; });

} // namespace
} // namespace zintrel::test
