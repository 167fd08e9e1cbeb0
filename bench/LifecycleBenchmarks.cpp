#include "bench/LifecycleBenchmarks.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "support/CountingAllocator.h"

#include <benchmark/benchmark.h>

namespace zintrel::bench {

namespace {

// Creation and ending send no request; a host that answers 0 to everything
// is all these need.
std::int32_t ZINTREL_CALL answerNothing(void*, std::int32_t, std::int32_t, std::int32_t, void*, float) noexcept {
    return 0;
}

HostCallback dispatcherOf(void* record, InstanceType type) {
    return type == InstanceType::gui ? static_cast<SEGUIRecord*>(record)->dispatcher
                                     : static_cast<SEModuleRecord*>(record)->dispatcher;
}

void createAndEnd(benchmark::State& state, const host::LoadedLibrary& library, InstanceType type) {
    // Opcode 1 ends an instance on either side.
    constexpr std::int32_t closeOpcode = 1;
    static_assert(closeOpcode == static_cast<std::int32_t>(GuiOpcode::close));
    static_assert(closeOpcode == static_cast<std::int32_t>(ProcessingOpcode::close));
    const MakeModuleFunction makeModule = library.makeModule();
    const test::AllocationScope allocations;
    for (auto _ : state) {
        void* record = makeModule(0, static_cast<std::int32_t>(type), &answerNothing, 0);
        if (record == nullptr) {
            state.SkipWithError("makeModule refused to create an instance");
            break;
        }
        dispatcherOf(record, type)(record, closeOpcode, 0, 0, nullptr, 0.0f);
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.allocations()),
                                                  benchmark::Counter::kAvgIterations);
}

} // namespace

void registerLifecycleBenchmarks(const host::LoadedLibrary& library, SummaryTable& summary) {
    benchmark::RegisterBenchmark("createAndEnd/processing", [&library](benchmark::State& state) {
        createAndEnd(state, library, InstanceType::processing);
    });
    benchmark::RegisterBenchmark("createAndEnd/gui", [&library](benchmark::State& state) {
        createAndEnd(state, library, InstanceType::gui);
    });
    SummaryRow processing;
    processing.label = "create and end, processing side";
    processing.caseName = "createAndEnd/processing";
    summary.add(processing);
    SummaryRow gui;
    gui.label = "create and end, GUI side";
    gui.caseName = "createAndEnd/gui";
    summary.add(gui);
}

} // namespace zintrel::bench
