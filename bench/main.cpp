// zintrel-bench: measures the library's pin-change path against its floors,
// the list count against a read-only pass and a copy, and the creation of
// instances, each case paired with its references in alternating rounds, and
// prints one report in Markdown. Before anything is timed, the true floor is
// held to writing what the library writes; a difference ends the run.
//
//   zintrel-bench [LIBRARY] [--report FILE] [--plot FILE] [--rounds N] [--batch-us MICROSECONDS]
//                 [--validator-runs N] [--windows-validator HOST.exe LIBRARY.dll]
//   zintrel-bench [LIBRARY] --check-floor
//   zintrel-bench [LIBRARY] --profile TEXT [--changes N]
//   zintrel-bench [LIBRARY] --fuzz-only [--report FILE]
//
// LIBRARY defaults to the library built beside this program; --report also
// writes the report to FILE, --plot the pin-change table's list texts as an
// SVG image (BenchPlot). The validator's own speed is `check` on the library
// by the zintrel-host built beside this program, --validator-runs times (3
// by default, 0 for none), and with --windows-validator by the Windows host
// on the Windows library under wine too. --check-floor only holds the true floor to the
// library's writes. --profile times nothing: it runs N changes (1000 by
// default) of each pin with the pin-change text TEXT (list4, list26,
// list1000, list100000, list1MiB, range25, range2e9) through the library,
// the true floor and the copy floor, for a profiler such as callgrind.
// --fuzz-only times the validator's fuzz mode on the library alone.

#include "abi/Exports.h"
#include "bench/BenchReport.h"
#include "bench/FloorAgreement.h"
#include "bench/FuzzThroughput.h"
#include "bench/LifecycleCases.h"
#include "bench/ListCountCases.h"
#include "bench/MachineFacts.h"
#include "bench/PinChangeCases.h"
#include "bench/ValidatorCases.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zintrel;

// The allocation counts come from this program's operator new, which the
// loaded library uses only if the program exports it. Creating an instance
// allocates it, so a count of 0 there means the counter cannot see the
// library and every count it gave would be false.
bool libraryAllocationsAreCounted(const host::LoadedLibrary& library) {
    return bench::allocationsOfCreateAndEnd(library, InstanceType::gui) > 0;
}

struct Options {
    std::string libraryPath = ZINTREL_LIBRARY_PATH;
    std::string reportPath;
    std::string plotPath;
    bench::PairedRounds::Settings settings;
    bool checkFloorOnly = false;
    bool fuzzOnly = false;
    std::string profileText;
    int profileChanges = 1000;
    int validatorRuns = 3;
    std::string windowsHost;
    std::string windowsLibrary;
};

bool readOptions(int argc, char** argv, Options& options) {
    for (int argument = 1; argument < argc; ++argument) {
        const std::string option = argv[argument];
        const bool hasValue = argument + 1 < argc;
        if (option == "--report" && hasValue) {
            options.reportPath = argv[++argument];
        } else if (option == "--plot" && hasValue) {
            options.plotPath = argv[++argument];
        } else if (option == "--rounds" && hasValue) {
            options.settings.rounds = std::strtoul(argv[++argument], nullptr, 10);
        } else if (option == "--batch-us" && hasValue) {
            options.settings.batchMicroseconds = std::strtod(argv[++argument], nullptr);
        } else if (option == "--validator-runs" && hasValue) {
            options.validatorRuns = std::atoi(argv[++argument]);
        } else if (option == "--windows-validator" && argument + 2 < argc) {
            options.windowsHost = argv[++argument];
            options.windowsLibrary = argv[++argument];
        } else if (option == "--check-floor") {
            options.checkFloorOnly = true;
        } else if (option == "--fuzz-only") {
            options.fuzzOnly = true;
        } else if (option == "--profile" && hasValue) {
            options.profileText = argv[++argument];
        } else if (option == "--changes" && hasValue) {
            options.profileChanges = std::atoi(argv[++argument]);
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
    text += "- rounds: " + std::to_string(settings.rounds) +
            " per group (growth tables: a third of that), batches of about " +
            bench::BenchReport::number(settings.batchMicroseconds, 0) + " us\n";
    return text;
}

// The fuzz mode's seconds of searching.
constexpr double fuzzSeconds = 10.0;

int fuzzOnly(const Options& options) {
    bench::BenchReport report;
    try {
        bench::measureFuzzThroughput(ZINTREL_HOST_PROGRAM, options.libraryPath, fuzzSeconds, report);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zintrel-bench: %s\n", failure.what());
        return 1;
    }
    std::cout << report.markdown() << std::flush;
    if (!options.reportPath.empty()) {
        std::ofstream(options.reportPath) << report.markdown();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: zintrel-bench [LIBRARY] [--report FILE] [--plot FILE] [--rounds N>=4] [--batch-us US]\n"
                     "                     [--validator-runs N] [--windows-validator HOST.exe LIBRARY.dll]\n"
                     "       zintrel-bench [LIBRARY] --check-floor\n"
                     "       zintrel-bench [LIBRARY] --profile TEXT [--changes N]\n");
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

    if (!options.profileText.empty()) {
        if (!bench::runChangesForProfile(*library, options.profileText, options.profileChanges)) {
            std::fprintf(stderr, "zintrel-bench: no pin-change text named %s\n", options.profileText.c_str());
            return 2;
        }
        return 0;
    }
    if (options.fuzzOnly) {
        return fuzzOnly(options);
    }
    if (options.checkFloorOnly) {
        try {
            const bench::FloorAgreement agreement = bench::checkFloorAgreement(*library);
            std::printf("both true floors wrote what the library wrote in %zu pin changes over %zu list texts\n",
                        agreement.changes, agreement.texts);
            return 0;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "zintrel-bench: %s\n", failure.what());
            return 1;
        }
    }

    const bench::MachineFacts machine = bench::MachineFacts::read();
    const double loadAtStart = bench::MachineFacts::oneMinuteLoad();
    bench::BenchReport report;
    bench::BenchPlot plot;
    try {
        const bench::FloorAgreement agreement = bench::checkFloorAgreement(*library);
        report.addSection(
            "The true floors against the library",
            "Before timing, " + std::to_string(agreement.changes) + " pin changes over " +
                std::to_string(agreement.texts) +
                " list texts (the edge texts, and random texts and values from seed " + std::to_string(agreement.seed) +
                ") wrote the same pins, values and number of writes through each true floor, the zeroing one "
                "and the sentinel one, as through the library.\n");
        bench::measurePinChanges(*library, options.settings, report, plot);
        bench::PairedRounds::Settings growth = options.settings;
        growth.rounds = std::max<std::size_t>(options.settings.rounds / 3, 4);
        bench::measureGrowth(*library, growth, report);
        bench::measureListCount(options.settings, report);
        bench::measureLifecycle(*library, options.settings, report);
        if (options.validatorRuns > 0) {
            std::vector<bench::ValidatorTarget> validators = {
                {"Linux i386", {ZINTREL_HOST_PROGRAM, "check", options.libraryPath, "--json"}}};
            if (!options.windowsHost.empty()) {
                validators.push_back({"Windows i686 under wine",
                                      {"wine", options.windowsHost, "check", options.windowsLibrary, "--json"}});
            }
            bench::measureValidator(validators, options.validatorRuns, report);
        }
        bench::measureFuzzThroughput(ZINTREL_HOST_PROGRAM, options.libraryPath, fuzzSeconds, report);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zintrel-bench: %s\n", failure.what());
        return 1;
    }
    std::string machineText = machineSection(machine, options.settings);
    machineText += "- load average at the end: " + bench::MachineFacts::loadAverage() + "\n";

    const double loadAtEnd = bench::MachineFacts::oneMinuteLoad();
    std::string busyNote;
    if (bench::MachineFacts::busy(loadAtStart) || bench::MachineFacts::busy(loadAtEnd)) {
        busyNote = "**This run shared a busy machine** (a load average over the last minute of " +
                   bench::BenchReport::number(std::max(loadAtStart, loadAtEnd), 1) + " on " +
                   std::to_string(std::thread::hardware_concurrency()) +
                   " logical CPUs): other work ran beside it, and its times and ratios are noisier than a quiet "
                   "machine's.\n\n";
    }
    const std::string text =
        report.headline() + "## Machine (read by this run)\n\n" + busyNote + machineText + "\n" + report.markdown();
    std::cout << '\n' << text << std::flush;
    for (const std::string& flag : report.flags()) {
        std::fprintf(stderr, "zintrel-bench: floor to tighten: %s\n", flag.c_str());
    }
    if (!options.reportPath.empty()) {
        std::ofstream file(options.reportPath);
        file << text;
        if (!file) {
            std::fprintf(stderr, "zintrel-bench: cannot write %s\n", options.reportPath.c_str());
            return 1;
        }
    }
    if (!options.plotPath.empty()) {
        std::ofstream file(options.plotPath);
        file << plot.svg();
        if (!file) {
            std::fprintf(stderr, "zintrel-bench: cannot write %s\n", options.plotPath.c_str());
            return 1;
        }
    }
    return 0;
}
