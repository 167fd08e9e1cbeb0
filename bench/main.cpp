// zintrel-bench: measures the library's pin-change path against the host
// requests it cannot avoid, the list count against a plain count, and the
// creation of instances, then prints one summary table.
//
//   zintrel-bench [LIBRARY] [benchmark options]
//
// LIBRARY defaults to the library built beside this program.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "bench/LifecycleBenchmarks.h"
#include "bench/ListCountBenchmarks.h"
#include "bench/PinChangeBenchmarks.h"
#include "bench/SummaryReporter.h"
#include "bench/SummaryTable.h"
#include "host/kit/KitHost.h"
#include "host/kit/LoadedLibrary.h"
#include "support/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace zintrel;

// The allocation counts come from this program's operator new, which the
// loaded library uses only if the program exports it. Creating an instance
// allocates it, so a count of 0 there means the counter cannot see the
// library and every count it gave would be false.
// The kit's room for the instance is made before counting, so that what is
// counted is the library's alone.
bool libraryAllocationsAreCounted(const host::LoadedLibrary& library) {
    host::KitHost host(library);
    host.reserveInstances(1);
    const test::AllocationScope allocations;
    void* record = host.makeModule(0, static_cast<std::int32_t>(InstanceType::gui));
    if (record == nullptr) {
        return false;
    }
    host.end(record);
    return allocations.allocations() > 0 && allocations.live() == 0;
}

// Repetitions with their median keep the summary steady on a busy machine;
// options given on the command line come later and win.
std::vector<std::string> optionsWithDefaults(int argc, char** argv, std::string& libraryPath) {
    std::vector<std::string> options{argv[0], "--benchmark_repetitions=5", "--benchmark_min_time=0.05",
                                     "--benchmark_report_aggregates_only=true"};
    for (int argument = 1; argument < argc; ++argument) {
        const std::string option = argv[argument];
        if (argument == 1 && option.rfind("--", 0) != 0) {
            libraryPath = option;
        } else {
            options.push_back(option);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    std::string libraryPath = ZINTREL_LIBRARY_PATH;
    std::vector<std::string> options = optionsWithDefaults(argc, argv, libraryPath);
    std::vector<char*> optionPointers;
    for (std::string& option : options) {
        optionPointers.push_back(option.data());
    }
    int optionCount = static_cast<int>(optionPointers.size());
    benchmark::Initialize(&optionCount, optionPointers.data());
    if (benchmark::ReportUnrecognizedArguments(optionCount, optionPointers.data())) {
        return 2;
    }

    std::string error;
    const auto library = host::LoadedLibrary::load(libraryPath, error);
    if (!library) {
        std::fprintf(stderr, "zintrel-bench: %s\n", error.c_str());
        return 1;
    }
    if (!libraryAllocationsAreCounted(*library)) {
        std::fprintf(stderr, "zintrel-bench: %s: the allocation counter does not see the library's allocations\n",
                     libraryPath.c_str());
        return 1;
    }

    bench::SummaryTable summary;
    bench::registerPinChangeBenchmarks(*library, summary);
    bench::registerListCountBenchmarks(summary);
    bench::registerLifecycleBenchmarks(*library, summary);

    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary.print(reporter, std::cout);
    benchmark::Shutdown();
    return 0;
}
