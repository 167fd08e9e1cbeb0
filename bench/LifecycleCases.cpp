#include "bench/LifecycleCases.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "support/CountingAllocator.h"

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

void createAndEnd(MakeModuleFunction makeModule, InstanceType type) {
    // Opcode 1 ends an instance on either side.
    constexpr std::int32_t closeOpcode = 1;
    static_assert(closeOpcode == static_cast<std::int32_t>(GuiOpcode::close));
    static_assert(closeOpcode == static_cast<std::int32_t>(ProcessingOpcode::close));
    void* record = makeModule(0, static_cast<std::int32_t>(type), &answerNothing, 0);
    if (record != nullptr) {
        dispatcherOf(record, type)(record, closeOpcode, 0, 0, nullptr, 0.0f);
    }
}

} // namespace

void measureLifecycle(const host::LoadedLibrary& library, const PairedRounds::Settings& settings,
                      BenchReport& report) {
    const MakeModuleFunction makeModule = library.makeModule();
    const struct {
        const char* label;
        InstanceType type;
    } sides[] = {{"create and end, processing side", InstanceType::processing},
                 {"create and end, GUI side", InstanceType::gui}};
    std::vector<BatchOperation> operations;
    for (const auto& side : sides) {
        operations.push_back({side.label, [makeModule, type = side.type](std::size_t n) {
                                  for (std::size_t i = 0; i < n; ++i) {
                                      createAndEnd(makeModule, type);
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
            createAndEnd(makeModule, side.type);
            allocations = scope.allocations();
        }
        rows.push_back({side.label, BenchReport::time(rounds.medianNanoseconds(rounds.indexOf(side.label))),
                        BenchReport::number(static_cast<double>(allocations), 0)});
    }
    report.addTable("Create and end", {"case", "time", "allocations"}, rows);
}

} // namespace zintrel::bench
