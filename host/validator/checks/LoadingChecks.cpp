// Loading: the file loads as a host loads it, and keeps doing so.

#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"

#include <chrono>
#include <cstdio>

namespace zintrel::host {

namespace {

constexpr int repeatedLoads = 20;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string milliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

void loadsWithBothExports(CheckContext& context) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto library = LoadedLibrary::load(context.libraryPath(), error);
    const double took = millisecondsSince(start);
    if (!library) {
        fail(error, "the library loads and exports getModuleProperties and makeModule", "no");
    }
    context.note("loaded and both exports resolved in " + milliseconds(took));
}

// Each round loads the library and unloads it again, and the unload must take
// the image out of the process: a library the loader cannot unload (one with a
// GNU unique symbol, say, or one that pins itself) would otherwise pass with
// every load after the first finding it still there.
void loadsAndUnloadsRepeatedly(CheckContext& context) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 1; round <= repeatedLoads; ++round) {
        const std::string which = "load " + std::to_string(round) + " of " + std::to_string(repeatedLoads);
        const void* inside = nullptr;
        {
            std::string error;
            const auto library = LoadedLibrary::load(context.libraryPath(), error);
            if (!library) {
                fail(which + ": " + error, "every load succeeds", "this one failed");
            }
            inside = library->addressInImage();
        }
        expectTrue(!LoadedLibrary::imageInProcess(context.libraryPath(), inside), which + ", then unloaded",
                   "the library's image leaves the process", "it is still loaded");
    }
    context.note(std::to_string(repeatedLoads) + " loads and unloads, each taking the image out, in " +
                 milliseconds(millisecondsSince(start)));
}

} // namespace

void addLoadingChecks(std::vector<Check>& checks) {
    checks.push_back(
        libraryCheck("load.exports", "the library loads and both exports resolve by name", &loadsWithBothExports));
    checks.push_back(libraryCheck(
        "load.repeat", "the library loads and unloads 20 times in a row, each unload taking it out of the process",
        &loadsAndUnloadsRepeatedly));
}

} // namespace zintrel::host
