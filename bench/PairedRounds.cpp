/*
 * Picks a batch size for each operation, times the batches round by round into a table of
 * nanoseconds per iteration, and reduces that table to medians and quartiles. `run` has to come
 * before `medianNanoseconds` and `ratio`, which read the table it fills. Each call of `run`
 * calibrates again and replaces the earlier results.
 */
#include "bench/PairedRounds.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace zintrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsOf(const BatchOperation& operation, std::size_t iterations) {
    const auto start = Clock::now();
    operation.runBatch(iterations);
    const auto end = Clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

// The value at `fraction` of the sorted values, between neighbours.
double quantile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // With 300 values and fraction 0.5 the place is 149.5, so the result is the mean of sorted
    // values 149 and 150, counted from 0. The list must not be empty, or size() - 1 wraps around.
    const double place = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double weight = place - static_cast<double>(below);
    return values[below] * (1.0 - weight) + values[above] * weight;
}

} // namespace

PairedRounds::PairedRounds(std::vector<BatchOperation> operations, Settings settings)
    : operations(std::move(operations)), settings(settings) {}

// Doubles the batch until it takes the batch time, after one batch to warm
// the caches and the allocator.
std::size_t PairedRounds::calibratedIterations(const BatchOperation& operation) const {
    const double target = settings.batchMicroseconds * 1e3;
    nanosecondsOf(operation, 1);
    std::size_t count = 1;
    // An operation of 30 ns with a 50 us target stops at 2048, as 1024 take only about 31 us. The
    // cap ends the doubling for operations too quick to reach the target.
    while (count < (std::size_t{1} << 24) && nanosecondsOf(operation, count) < target) {
        count *= 2;
    }
    return count;
}

void PairedRounds::run() {
    iterations.clear();
    for (const BatchOperation& operation : operations) {
        iterations.push_back(calibratedIterations(operation));
    }
    nanosecondsPerIteration.assign(operations.size(), std::vector<double>(settings.rounds, 0.0));
    for (std::size_t round = 0; round < settings.rounds; ++round) {
        for (std::size_t turn = 0; turn < operations.size(); ++turn) {
            // With three operations, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            const std::size_t operation = (round + turn) % operations.size();
            nanosecondsPerIteration[operation][round] = nanosecondsOf(operations[operation], iterations[operation]) /
                                                        static_cast<double>(iterations[operation]);
        }
    }
}

std::size_t PairedRounds::indexOf(const std::string& name) const {
    for (std::size_t operation = 0; operation < operations.size(); ++operation) {
        if (operations[operation].name == name) {
            return operation;
        }
    }
    throw std::out_of_range("no operation named " + name);
}

double PairedRounds::medianNanoseconds(std::size_t operation) const {
    // `quantile` sorts its own copy, so the stored row keeps the round order by which `ratio`
    // pairs times.
    return quantile(nanosecondsPerIteration.at(operation), 0.5);
}

RatioSpread PairedRounds::ratio(std::size_t measured, std::size_t reference) const {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < settings.rounds; ++round) {
        ratios.push_back(nanosecondsPerIteration.at(measured)[round] / nanosecondsPerIteration.at(reference)[round]);
    }
    return {quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75)};
}

std::size_t PairedRounds::tighterOf(std::size_t first, std::size_t second) const {
    // A tie goes to `first`.
    return medianNanoseconds(second) < medianNanoseconds(first) ? second : first;
}

} // namespace zintrel::bench
