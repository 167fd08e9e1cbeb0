/*
 * Times itemCount over a long list text in paired rounds with two yardsticks on the same text: a
 * pass that only reads it and a memcpy of it. The target is judged on the read-only pass alone;
 * memcpy appears in the table for comparison.
 */
#include "bench/ListCountCases.h"

#include "bench/BenchTexts.h"
#include "list/ListSpecIterator.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zintrel::bench {

namespace {

constexpr std::size_t textCharacters = mebibyteCharacters;

// Reads every 16 bytes of the text once, four loads a step, and keeps one
// word of what it read: no pass over the text can do less.
std::uint32_t readOnlyPass(const char16_t* characters, std::size_t count) {
    __m128i a = _mm_setzero_si128();
    __m128i b = a;
    __m128i c = a;
    __m128i d = a;
    std::size_t at = 0;
    // A step takes 32 characters, 64 bytes. With 70 characters, two steps cover 64 and the loop at
    // the end reads the other 6. As `at` never passes `count`, the unsigned difference cannot
    // wrap.
    for (; count - at >= 32; at += 32) {
        const auto* block = reinterpret_cast<const __m128i*>(characters + at);
        a = _mm_or_si128(a, _mm_loadu_si128(block));
        b = _mm_or_si128(b, _mm_loadu_si128(block + 1));
        c = _mm_or_si128(c, _mm_loadu_si128(block + 2));
        d = _mm_or_si128(d, _mm_loadu_si128(block + 3));
    }
    // Only the low 32 bits of the combined register are kept, enough to make the result depend on
    // all four accumulators.
    std::uint32_t word =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))));
    for (; at < count; ++at) {
        word |= characters[at];
    }
    return word;
}

} // namespace

void measureListCount(const PairedRounds::Settings& settings, BenchReport& report) {
    // Declared first, so it outlives the iterator built over a view of it.
    const auto text = std::make_shared<const std::u16string>(listFormTextOfLength(textCharacters));
    const auto iterator = std::make_shared<const ListSpecIterator>(std::u16string_view{*text});
    // The vector zeroes its elements here, so its memory has been written once before any copy is
    // timed.
    const auto copy = std::make_shared<std::vector<char16_t>>(textCharacters);
    std::vector<BatchOperation> operations{
        {"itemCount",
         [iterator](std::size_t n) {
             for (std::size_t i = 0; i < n; ++i) {
                 benchmark::DoNotOptimize(iterator->itemCount());
                 // Makes the compiler assume memory has changed, so it cannot do the pass once and
                 // reuse the result for the whole batch.
                 benchmark::ClobberMemory();
             }
         }},
        {"readOnlyPass",
         [text](std::size_t n) {
             for (std::size_t i = 0; i < n; ++i) {
                 benchmark::DoNotOptimize(readOnlyPass(text->data(), text->size()));
                 benchmark::ClobberMemory();
             }
         }},
        {"memcpy",
         [text, copy](std::size_t n) {
             for (std::size_t i = 0; i < n; ++i) {
                 std::memcpy(copy->data(), text->data(), textCharacters * sizeof(char16_t));
                 benchmark::DoNotOptimize(copy->data());
                 benchmark::ClobberMemory();
             }
         }},
    };
    PairedRounds rounds(std::move(operations), settings);
    rounds.run();
    const std::size_t count = rounds.indexOf("itemCount");
    const std::size_t read = rounds.indexOf("readOnlyPass");
    const std::size_t copied = rounds.indexOf("memcpy");
    // The target needs itemCount over the read pass, the inverse of the table's column: at 1.1x
    // here, the read pass shows there as about 0.91x.
    const RatioSpread againstRead = rounds.ratio(count, read);
    report.addTable("itemCount over a 1 MiB list text, paired with a read-only SSE2 pass and memcpy",
                    {"case", "time", "ratio to itemCount"},
                    {{"itemCount", BenchReport::time(rounds.medianNanoseconds(count)), "1.00x"},
                     {"SSE2 read-only pass", BenchReport::time(rounds.medianNanoseconds(read)),
                      BenchReport::ratio(rounds.ratio(read, count))},
                     {"memcpy of the text", BenchReport::time(rounds.medianNanoseconds(copied)),
                      BenchReport::ratio(rounds.ratio(copied, count))}});
    report.addTarget("itemCount, 1 MiB, against the SSE2 read-only pass", BenchReport::ratio(againstRead) + " <= 1.2x",
                     againstRead.median, 1.2);
}

} // namespace zintrel::bench
