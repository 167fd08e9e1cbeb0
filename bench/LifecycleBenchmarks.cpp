#include "bench/LifecycleBenchmarks.h"

#include "abi/Exports.h"
#include "host/kit/KitHost.h"
#include "support/CountingAllocator.h"

#include <benchmark/benchmark.h>

namespace zintrel::bench {

namespace {

// Through the host kit, with room for the instance made beforehand: creating
// and ending then allocates nothing of the host's, and the count is the
// library's own. The kit has read no declarations, so a GUI-side instance
// holds no pins of the host's either.
void createAndEnd(benchmark::State& state, const host::LoadedLibrary& library, InstanceType type) {
    host::KitHost host(library);
    host.reserveInstances(1);
    const test::AllocationScope allocations;
    for (auto _ : state) {
        void* record = host.makeModule(0, static_cast<std::int32_t>(type));
        if (record == nullptr) {
            state.SkipWithError("makeModule refused to create an instance");
            break;
        }
        host.end(record);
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
