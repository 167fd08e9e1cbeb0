/*
 * Times creating and ending an instance for each side, and counts the heap blocks one such pair
 * takes. The timed batches and the count share createAndEnd, so both describe the same calls.
 */
#include "bench/LifecycleCases.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "bench/LeanHost.h"
#include "bench/HeapCounter.h"

#include <memory>
#include <stdexcept>

namespace zintrel::bench {

namespace {

constexpr auto closeOpcode = codeNumber(GuiOpcode::close);
// Lets one constant end an instance of either side.
static_assert(closeOpcode == codeNumber(ProcessingOpcode::close));

// `makeModule` with the lean host's request function, then opcode 1 through
// the record's dispatcher, which each side keeps at its own place. Neither
// sends a request, so what is counted and timed is the library's alone.
void createAndEnd(const host::LoadedLibrary& library, LeanHost& host, InstanceType type) {
    void* record =
        library.makeModule()(0, static_cast<std::int32_t>(type), LeanHost::requestFunction(), host.hostData());
    if (record == nullptr) {
        throw std::runtime_error("makeModule refused to create an instance");
    }
    // The type passed to makeModule decides which record layout the pointer is read as, so the two
    // must agree.
    const HostCallback dispatcher = type == InstanceType::gui ? static_cast<SEGUIRecord*>(record)->dispatcher
                                                              : static_cast<SEModuleRecord*>(record)->dispatcher;
    dispatcher(record, closeOpcode, 0, 0, nullptr, 0.0f);
}

} // namespace

std::int64_t allocationsOfCreateAndEnd(const host::LoadedLibrary& library, InstanceType type) {
    LeanHost host(u"");
    // Starts after the host is built, so that nothing the host allocates for itself is counted.
    const HeapScope scope;
    createAndEnd(library, host, type);
    // Three blocks taken and two given back leave one live, which gives -1 instead of 3.
    return scope.live() == 0 ? scope.allocations() : -1;
}

void measureLifecycle(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report) {
    // A LeanHost cannot be copied, so both operations share this one through the pointer they
    // capture.
    const auto host = std::make_shared<LeanHost>(u"");
    const struct {
        const char* label;
        InstanceType type;
    } sides[] = {{"create and end, processing side", InstanceType::processing},
                 {"create and end, GUI side", InstanceType::gui}};
    std::vector<BatchOperation> operations;
    for (const auto& side : sides) {
        // The type is captured by value because the loop variable is gone when the batch runs; the
        // library is held by reference and must outlive the rounds.
        operations.push_back({side.label, [&library, host, type = side.type](std::size_t n) {
                                  for (std::size_t i = 0; i < n; ++i) {
                                      createAndEnd(library, *host, type);
                                  }
                              }});
    }
    PairedRounds rounds(std::move(operations), settings);
    rounds.run();
    std::vector<std::vector<std::string>> rows;
    // The label is also the key that finds the operation's timing. Allocations are counted on one
    // extra pair after the rounds, outside the timed batches.
    for (const auto& side : sides) {
        rows.push_back({side.label, BenchReport::time(rounds.medianNanoseconds(rounds.indexOf(side.label))),
                        BenchReport::number(static_cast<double>(allocationsOfCreateAndEnd(library, side.type)), 0)});
    }
    report.addTable("Create and end", {"case", "time", "allocations"}, rows);
}

} // namespace zintrel::bench
