/*
 * Registers two benchmarks over the same generated text, the list code's item count and a
 * `std::count` of commas, and adds one summary row that holds the first to a limit relative to the
 * second. The measuring happens later, when the benchmark library runs the registered closures.
 */
#include "bench/ListCountBenchmarks.h"

#include "bench/BenchTexts.h"
#include "list/ListSpecIterator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace zintrel::bench {

namespace {

// 1 MiB of text: 524 288 characters of 16 bits.
constexpr std::size_t textCharacters = 1024 * 1024 / sizeof(char16_t);

// One iteration passes over the whole text, 524 288 characters of 2 bytes, and so adds 1 048 576
// bytes.
void setThroughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textCharacters * sizeof(char16_t)));
}

void itemCount(benchmark::State& state, const std::shared_ptr<const std::u16string>& text) {
    const ListSpecIterator iterator(*text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(iterator.itemCount());
        // Makes the compiler assume that memory has changed; otherwise it could count the
        // unchanged text once and reuse the result.
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}

void plainCommaCount(benchmark::State& state, const std::shared_ptr<const std::u16string>& text) {
    for (auto _ : state) {
        // Items are one more than the commas between them: "a,b,c" has two commas and gives 3.
        benchmark::DoNotOptimize(std::count(text->begin(), text->end(), u',') + 1);
        benchmark::ClobberMemory();
    }
    setThroughput(state);
}

} // namespace

void registerListCountBenchmarks(SummaryTable& summary) {
    // Both closures hold a share of the text, since they run after this function has returned.
    const auto text = std::make_shared<const std::u16string>(listFormTextOfLength(textCharacters));
    benchmark::RegisterBenchmark("itemCount/1MiB", [text](benchmark::State& state) { itemCount(state, text); });
    benchmark::RegisterBenchmark("plainCommaCount/1MiB",
                                 [text](benchmark::State& state) { plainCommaCount(state, text); });
    // At least 0.8 times the plain count's throughput: at most 1.25 times its time.
    SummaryRow row;
    row.label = "itemCount, 1 MiB list text (floor: plain count of \",\")";
    row.caseName = "itemCount/1MiB";
    row.floorName = "plainCommaCount/1MiB";
    row.maxFloorRatio = 1.25;
    summary.add(row);
}

} // namespace zintrel::bench
