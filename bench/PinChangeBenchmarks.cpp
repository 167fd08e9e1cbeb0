#include "bench/PinChangeBenchmarks.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "bench/BenchTexts.h"
#include "host/kit/KitHost.h"
#include "support/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace zintrel::bench {

namespace {

using test::AllocationScope;

constexpr std::int32_t animationPositionPin = 0;
constexpr std::int32_t listPin = 1;
constexpr float startPosition = 0.5f;

std::int32_t request(GuiRequest code) { return static_cast<std::int32_t>(code); }

void reportPerOperation(benchmark::State& state, const AllocationScope& allocations, std::int64_t writes) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.allocations()),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["writes"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
}

// The pins' starting values: the position, and the list's middle item.
bool setPins(host::KitHost& host, const void* record, const BenchText& text) {
    host::HostPin* position = host.pin(record, animationPositionPin);
    host::HostPin* list = host.pin(record, listPin);
    if (position == nullptr || list == nullptr) {
        return false;
    }
    position->setFloat(startPosition);
    list->setInt(text.items / 2);
    list->showText(text.text);
    return true;
}

// One report of a changed pin (GUI opcode 7) to a live GUI-side instance,
// which reads the list text and both values through the host and writes the
// other pin.
void pinChange(benchmark::State& state, const host::LoadedLibrary& library, const BenchText& text,
               std::int32_t pin) {
    // The host never reports a write back, so a pin change costs exactly the
    // requests the handler sends.
    host::KitHost host(library);
    host.surveyDeclarations();
    auto* record = static_cast<SEGUIRecord*>(host.makeModule(0, static_cast<std::int32_t>(InstanceType::gui)));
    if (record == nullptr || !setPins(host, record, text)) {
        state.SkipWithError("no GUI-side instance with the module's two GUI pins");
        return;
    }
    const HostCallback dispatcher = record->dispatcher;
    const std::int64_t writesBefore = host.writeCount();
    {
        const AllocationScope allocations;
        for (auto _ : state) {
            dispatcher(record, static_cast<std::int32_t>(GuiOpcode::guiPinChanged), pin, 0, nullptr, 0.0f);
        }
        reportPerOperation(state, allocations, host.writeCount() - writesBefore);
    }
    host.end(record);
}

// What a pin change cannot avoid: the host's answers to the two text requests
// (its copy of the text into a buffer of the caller's), the two value reads
// and the one write, through the same request function and the same host, with
// nothing of the module in between: the record stands for an instance the
// host took up without the library. The buffer is allocated and not cleared:
// a caller must receive the text somewhere, but need not fill it first.
void pinChangeFloor(benchmark::State& state, const host::LoadedLibrary& library, const BenchText& text,
                    std::int32_t pin) {
    host::KitHost host(library);
    host.surveyDeclarations();
    SEGUIRecord record{};
    host.adopt(&record, host::Side::gui);
    if (!setPins(host, &record, text)) {
        state.SkipWithError("the module declares no two GUI pins");
        return;
    }
    HostCallback callHost = host::KitHost::requestFunction();
    // Hidden from the optimiser, so that the floor calls the host through the
    // function's address as the library does, not by a direct call.
    benchmark::DoNotOptimize(callHost);
    const std::int64_t writesBefore = host.writeCount();
    const AllocationScope allocations;
    for (auto _ : state) {
        const std::int32_t count = callHost(&record, request(GuiRequest::getWideText), listPin, 0, nullptr, 0.0f);
        const auto buffer = std::make_unique_for_overwrite<char16_t[]>(static_cast<std::size_t>(count));
        callHost(&record, request(GuiRequest::getWideText), listPin, count, buffer.get(), 0.0f);
        std::int32_t listValue = 0;
        callHost(&record, request(GuiRequest::getValue), listPin, 0, &listValue, 0.0f);
        float position = 0.0f;
        callHost(&record, request(GuiRequest::getValue), animationPositionPin, 0, &position, 0.0f);
        if (pin == animationPositionPin) {
            callHost(&record, request(GuiRequest::setValue), listPin, listValue, nullptr, 0.0f);
        } else {
            callHost(&record, request(GuiRequest::setValue), animationPositionPin, 0, nullptr, position);
        }
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    reportPerOperation(state, allocations, host.writeCount() - writesBefore);
    host.release(&record);
}

std::string caseName(const char* kind, const BenchText& text, std::int32_t pin) {
    return std::string(kind) + "/" + text.name + "/pin" + std::to_string(pin);
}

std::optional<double> floorRatioTarget(const BenchText& text) {
    if (text.name == "list26") {
        return 3.0;
    }
    if (text.name == "list100000") {
        return 2.0;
    }
    return std::nullopt;
}

} // namespace

void registerPinChangeBenchmarks(const host::LoadedLibrary& library, SummaryTable& summary) {
    constexpr double maxAllocationsPerPinChange = 3.0;
    const std::vector<BenchText> texts = pinChangeTexts();
    for (const std::int32_t pin : {animationPositionPin, listPin}) {
        for (const BenchText& text : texts) {
            const std::string measured = caseName("pinChange", text, pin);
            const std::string floor = caseName("floor", text, pin);
            benchmark::RegisterBenchmark(measured.c_str(), [&library, text, pin](benchmark::State& state) {
                pinChange(state, library, text, pin);
            });
            benchmark::RegisterBenchmark(floor.c_str(), [&library, text, pin](benchmark::State& state) {
                pinChangeFloor(state, library, text, pin);
            });
            SummaryRow row;
            row.label = "pin " + std::to_string(pin) + " change, " + text.label;
            row.caseName = measured;
            row.floorName = floor;
            row.maxFloorRatio = floorRatioTarget(text);
            row.maxAllocations = maxAllocationsPerPinChange;
            // Every text here has at least two items, so each change writes the other pin.
            row.expectedWrites = 1.0;
            if (text.name == "range2e9") {
                row.comparedName = "pinChange/range25/pin" + std::to_string(pin);
                row.comparedLabel = "vs \"range 0,25\"";
                row.maxComparedRatio = 2.0;
            }
            summary.add(std::move(row));
        }
    }
}

} // namespace zintrel::bench
