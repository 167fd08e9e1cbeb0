#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zintrel::bench {

// An operation measured in batches: `runBatch(n)` runs it n times in a row.
struct BatchOperation {
    std::string name;
    std::function<void(std::size_t iterations)> runBatch;
};

// The median of per-round ratios of two operations' times, with the first
// and third quartiles as its spread.
struct RatioSpread {
    double median = 0.0;
    double lowerQuartile = 0.0;
    double upperQuartile = 0.0;
};

// Times a set of operations in alternating batches: each round runs one batch
// of every operation, in an order that rotates from round to round, so that
// the machine's changes of speed (other programs, clock changes) fall on all
// of them alike. A batch holds as many iterations as fill about the batch
// time. Ratios are taken within each round and their median kept: on a
// shared machine raw times move by up to 2x between runs, the median of
// per-round ratios by a few percent.
class PairedRounds {
public:
    struct Settings {
        double batchMicroseconds = 50.0;
        std::size_t rounds = 300;
    };

    PairedRounds(std::vector<BatchOperation> operations, Settings settings);

    void run();

    std::size_t indexOf(const std::string& name) const;
    // The median over the rounds of one iteration's time, for reading only.
    double medianNanoseconds(std::size_t operation) const;
    // time(measured) / time(reference), round by round.
    RatioSpread ratio(std::size_t measured, std::size_t reference) const;
    // Of two references, the one with the lower median time: the tighter
    // floor, which a measured operation is held to.
    std::size_t tighterOf(std::size_t first, std::size_t second) const;

private:
    std::size_t calibratedIterations(const BatchOperation& operation) const;

    std::vector<BatchOperation> operations;
    Settings settings;
    std::vector<std::size_t> iterations;
    // nanosecondsPerIteration[operation][round]
    std::vector<std::vector<double>> nanosecondsPerIteration;
};

} // namespace zintrel::bench
