#include "bench/LifecycleCases.h"

#include "abi/Exports.h"
#include "host/kit/KitHost.h"
#include "support/CountingAllocator.h"

#include <memory>
#include <stdexcept>

namespace zintrel::bench {

namespace {

// Through the host kit, with room for the instance made beforehand: creating
// and ending then allocates nothing of the host's, and the count is the
// library's own. The kit has read no declarations, so a GUI-side instance
// holds no pins of the host's either.
void createAndEnd(host::KitHost& host, InstanceType type) {
    void* record = host.makeModule(0, static_cast<std::int32_t>(type));
    if (record == nullptr) {
        throw std::runtime_error("makeModule refused to create an instance");
    }
    host.end(record);
}

} // namespace

void measureLifecycle(const host::LoadedLibrary& library, const PairedRounds::Settings& settings,
                      BenchReport& report) {
    const auto host = std::make_shared<host::KitHost>(library);
    host->reserveInstances(1);
    const struct {
        const char* label;
        InstanceType type;
    } sides[] = {{"create and end, processing side", InstanceType::processing},
                 {"create and end, GUI side", InstanceType::gui}};
    std::vector<BatchOperation> operations;
    for (const auto& side : sides) {
        operations.push_back({side.label, [host, type = side.type](std::size_t n) {
                                  for (std::size_t i = 0; i < n; ++i) {
                                      createAndEnd(*host, type);
                                  }
                              }});
    }
    PairedRounds rounds(std::move(operations), settings);
    rounds.run();
    std::vector<std::vector<std::string>> rows;
    for (const auto& side : sides) {
        std::int64_t allocations = 0;
        {
            const test::AllocationScope scope;
            createAndEnd(*host, side.type);
            allocations = scope.allocations();
        }
        rows.push_back({side.label, BenchReport::time(rounds.medianNanoseconds(rounds.indexOf(side.label))),
                        BenchReport::number(static_cast<double>(allocations), 0)});
    }
    report.addTable("Create and end", {"case", "time", "allocations"}, rows);
}

} // namespace zintrel::bench
