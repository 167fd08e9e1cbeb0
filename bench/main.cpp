// zintrel-bench: measures the library's pin-change path against its floors,
// the list count against a read-only pass and a copy, and the creation of
// instances, each case paired with its references in alternating rounds, and
// prints one report in Markdown.
//
//   zintrel-bench [LIBRARY] [--report FILE] [--rounds N] [--batch-us MICROSECONDS]
//
// LIBRARY defaults to the library built beside this program; --report also
// writes the report to FILE.

#include "abi/Exports.h"
#include "bench/BenchReport.h"
#include "bench/LifecycleCases.h"
#include "bench/ListCountCases.h"
#include "bench/MachineFacts.h"
#include "bench/PinChangeCases.h"
#include "host/kit/KitHost.h"
#include "host/kit/LoadedLibrary.h"
#include "support/CountingAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace zintrel;

// The allocation counts come from this program's operator new, which the
// loaded library uses only if the program exports it. Creating an instance
// allocates it, so a count of 0 there means the counter cannot see the
// library and every count it gave would be false. The kit's room for the
// instance is made before counting, so that what is counted is the library's
// alone.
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

struct Options {
    std::string libraryPath = ZINTREL_LIBRARY_PATH;
    std::string reportPath;
    bench::PairedRounds::Settings settings;
};

bool readOptions(int argc, char** argv, Options& options) {
    for (int argument = 1; argument < argc; ++argument) {
        const std::string option = argv[argument];
        const bool hasValue = argument + 1 < argc;
        if (option == "--report" && hasValue) {
            options.reportPath = argv[++argument];
        } else if (option == "--rounds" && hasValue) {
            options.settings.rounds = std::strtoul(argv[++argument], nullptr, 10);
        } else if (option == "--batch-us" && hasValue) {
            options.settings.batchMicroseconds = std::strtod(argv[++argument], nullptr);
        } else if (argument == 1 && option.rfind("--", 0) != 0) {
            options.libraryPath = option;
        } else {
            std::fprintf(stderr, "zintrel-bench: unknown option %s\n", option.c_str());
            return false;
        }
    }
    return options.settings.rounds >= 4 && options.settings.batchMicroseconds > 0.0;
}

std::string machineSection(const bench::MachineFacts& machine, const bench::PairedRounds::Settings& settings) {
    std::string text;
    for (const auto& [name, value] : machine.facts()) {
        text += "- " + name + ": " + value + "\n";
    }
    text += "- rounds: " + std::to_string(settings.rounds) + " per group (growth tables: a third of that), batches of about " +
            bench::BenchReport::number(settings.batchMicroseconds, 0) + " us\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: zintrel-bench [LIBRARY] [--report FILE] [--rounds N>=4] [--batch-us US]\n");
        return 2;
    }
    std::string error;
    const auto library = host::LoadedLibrary::load(options.libraryPath, error);
    if (!library) {
        std::fprintf(stderr, "zintrel-bench: %s\n", error.c_str());
        return 1;
    }
    if (!libraryAllocationsAreCounted(*library)) {
        std::fprintf(stderr, "zintrel-bench: %s: the allocation counter does not see the library's allocations\n",
                     options.libraryPath.c_str());
        return 1;
    }

    const bench::MachineFacts machine = bench::MachineFacts::read();
    bench::BenchReport report;
    try {
        bench::measurePinChanges(*library, options.settings, report);
        bench::PairedRounds::Settings growth = options.settings;
        growth.rounds = std::max<std::size_t>(options.settings.rounds / 3, 4);
        bench::measureGrowth(*library, growth, report);
        bench::measureListCount(options.settings, report);
        bench::measureLifecycle(*library, options.settings, report);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zintrel-bench: %s\n", failure.what());
        return 1;
    }
    std::string machineText = machineSection(machine, options.settings);
    machineText += "- load average at the end: " + bench::MachineFacts::loadAverage() + "\n";

    const std::string text = "## Machine (read by this run)\n\n" + machineText + "\n" + report.markdown();
    std::cout << '\n' << text << std::flush;
    if (!options.reportPath.empty()) {
        std::ofstream file(options.reportPath);
        file << text;
        if (!file) {
            std::fprintf(stderr, "zintrel-bench: cannot write %s\n", options.reportPath.c_str());
            return 1;
        }
    }
    return 0;
}
