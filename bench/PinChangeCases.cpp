#include "bench/PinChangeCases.h"

#include "bench/BenchTexts.h"
#include "bench/ChangeBuffer.h"
#include "bench/CopyFloor.h"
#include "bench/FloorSubject.h"
#include "bench/LibrarySubject.h"
#include "bench/TrueFloor.h"
#include "bench/HeapCounter.h"

#include <cmath>
#include <memory>

namespace zintrel::bench {

namespace {

constexpr std::int32_t positionPin = LeanHost::positionPin;
constexpr std::int32_t listPin = LeanHost::listPin;
constexpr float startPosition = 0.5f;
// The library is taken to beat its floor, and the floor to need tightening,
// when it is faster in three rounds of four or more (the upper quartile of
// the per-round ratios below 1) and by this much or more at the median (what
// code placement alone can move a pair by), both as the report prints them,
// to two decimals, so that a reader applying the rule to the tables finds
// what the report lists.
constexpr double floorNoise = 0.02;

// The pins' starting values: the position, and the list's middle item.
void setStartingValues(LeanHost& host, const BenchText& text) {
    host.setPosition(startPosition);
    host.setListValue(text.items / 2);
}

template <typename Subject>
std::shared_ptr<Subject> subjectFor(const BenchText& text, auto&&... arguments) {
    auto subject = std::make_shared<Subject>(arguments..., text.text);
    setStartingValues(subject->host, text);
    return subject;
}

template <typename Subject>
BatchOperation batchOf(std::string name, std::shared_ptr<Subject> subject, std::int32_t pin) {
    return {std::move(name), [subject, pin](std::size_t iterations) {
                for (std::size_t i = 0; i < iterations; ++i) {
                    subject->pinChanged(pin);
                }
            }};
}

struct PerChange {
    double allocations;
    double writes;
};

// Heap allocations and pin writes per change, counted over a few changes
// outside the timed rounds.
template <typename Subject>
PerChange countedPerChange(Subject& subject, std::int32_t pin) {
    constexpr int changes = 8;
    const std::int64_t writesBefore = subject.host.writes();
    const HeapScope allocations;
    for (int i = 0; i < changes; ++i) {
        subject.pinChanged(pin);
    }
    return {static_cast<double>(allocations.allocations()) / changes,
            static_cast<double>(subject.host.writes() - writesBefore) / changes};
}

// The pin a change of `pin` writes.
std::int32_t writtenPin(std::int32_t pin) { return pin == positionPin ? listPin : positionPin; }

// One text on one pin: the library and both floors, measured in the same
// rounds.
struct PinChangeCase {
    BenchText text;
    std::int32_t pin;
    std::shared_ptr<LibrarySubject> library;
    std::shared_ptr<FloorSubject<CopyFloor>> copyFloor;
    std::shared_ptr<FloorSubject<TrueFloor>> trueFloor;
    std::shared_ptr<FloorSubject<SentinelFloor>> sentinelFloor;
    PerChange libraryCounts{};
    bool sameWrite = false;

    std::string name(const char* kind) const {
        return std::string(kind) + "/" + text.name + "/pin" + std::to_string(pin);
    }

    void addTo(std::vector<BatchOperation>& operations, bool withCopyFloor) const {
        operations.push_back(batchOf(name("library"), library, pin));
        operations.push_back(batchOf(name("trueFloor"), trueFloor, pin));
        operations.push_back(batchOf(name("sentinelFloor"), sentinelFloor, pin));
        if (withCopyFloor) {
            operations.push_back(batchOf(name("copyFloor"), copyFloor, pin));
        }
    }
};

PinChangeCase prepared(const host::LoadedLibrary& library, const BenchText& text, std::int32_t pin) {
    PinChangeCase c{text,
                    pin,
                    subjectFor<LibrarySubject>(text, library),
                    subjectFor<FloorSubject<CopyFloor>>(text),
                    subjectFor<FloorSubject<TrueFloor>>(text),
                    subjectFor<FloorSubject<SentinelFloor>>(text)};
    c.libraryCounts = countedPerChange(*c.library, pin);
    countedPerChange(*c.trueFloor, pin);
    countedPerChange(*c.sentinelFloor, pin);
    // Both floors do the module's work: each must write what the library wrote.
    const std::uint32_t written = c.library->host.pinBits(writtenPin(pin));
    c.sameWrite = written == c.trueFloor->host.pinBits(writtenPin(pin)) &&
                  written == c.sentinelFloor->host.pinBits(writtenPin(pin));
    return c;
}

std::string ratioLimitText(const RatioSpread& spread, double limit) {
    return BenchReport::ratio(spread) + " <= " + BenchReport::number(limit, 2) + "x";
}

// The long texts' changes are mostly the host's copy and the fresh buffer's
// pages, which every module pays: their bound is the tighter one.
double trueFloorLimit(const BenchText& text) {
    return text.name == "list100000" || text.name == "list1MiB" ? 1.05 : 1.2;
}

// A ratio to two decimals, as the report prints it.
double printed(double ratio) { return std::round(ratio * 100.0) / 100.0; }

bool isRange(const BenchText& text) { return text.name.rfind("range", 0) == 0; }

// No allocation where the floor's buffer is on the stack; one beyond.
double allocationLimit(const BenchText& text) { return text.text.size() + 1 <= stackCharacters ? 0.0 : 1.0; }

// Flags a pair in which the library beat the tighter of its floors by the
// noise or more: that floor is not a floor and must be tightened.
void flagIfFloorBeaten(BenchReport& report, const std::string& label, const RatioSpread& againstTighter,
                       const std::string& floorName) {
    if (printed(againstTighter.upperQuartile) < 1.0 && printed(againstTighter.median) <= 1.0 - floorNoise) {
        report.addFlag(label + ": the library took " + BenchReport::ratio(againstTighter) + " of the " + floorName +
                       "'s time; tighten the floor");
    }
}

// Which floor a pair was held to.
std::string floorName(const PairedRounds& rounds, std::size_t floor, const PinChangeCase& c) {
    return floor == rounds.indexOf(c.name("trueFloor")) ? "zeroing floor" : "sentinel floor";
}

} // namespace

void measurePinChanges(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report,
                       BenchPlot& plot) {
    const std::vector<BenchText> texts = pinChangeTexts();
    std::vector<std::vector<std::string>> rows;
    for (const std::int32_t pin : {positionPin, listPin}) {
        // Each list text is a group of its own; the two ranges share one, so
        // that they can be held against each other round by round.
        std::vector<std::vector<BenchText>> groups;
        std::vector<BenchText> ranges;
        for (const BenchText& text : texts) {
            if (isRange(text)) {
                ranges.push_back(text);
            } else {
                groups.push_back({text});
            }
        }
        groups.push_back(ranges);
        for (const auto& group : groups) {
            std::vector<PinChangeCase> cases;
            std::vector<BatchOperation> operations;
            for (const BenchText& text : group) {
                cases.push_back(prepared(library, text, pin));
                cases.back().addTo(operations, true);
            }
            PairedRounds rounds(std::move(operations), settings);
            rounds.run();
            for (const PinChangeCase& c : cases) {
                const std::size_t measured = rounds.indexOf(c.name("library"));
                const std::size_t trueFloor = rounds.indexOf(c.name("trueFloor"));
                const std::size_t sentinelFloor = rounds.indexOf(c.name("sentinelFloor"));
                const std::size_t tighter = rounds.tighterOf(trueFloor, sentinelFloor);
                const std::size_t copyFloor = rounds.indexOf(c.name("copyFloor"));
                const RatioSpread againstTighter = rounds.ratio(measured, tighter);
                const std::string label = "pin " + std::to_string(pin) + " change, " + c.text.label;
                rows.push_back({label, BenchReport::time(rounds.medianNanoseconds(measured)),
                                BenchReport::time(rounds.medianNanoseconds(trueFloor)),
                                BenchReport::time(rounds.medianNanoseconds(sentinelFloor)),
                                BenchReport::ratio(againstTighter),
                                BenchReport::time(rounds.medianNanoseconds(copyFloor)),
                                BenchReport::ratio(rounds.ratio(measured, copyFloor)),
                                BenchReport::number(c.libraryCounts.allocations, 2),
                                BenchReport::number(c.libraryCounts.writes, 2), c.sameWrite ? "yes" : "NO"});
                flagIfFloorBeaten(report, label, againstTighter, floorName(rounds, tighter, c));
                const double limit = trueFloorLimit(c.text);
                if (!isRange(c.text)) {
                    plot.addCase({pin, c.text.text.size(), rounds.medianNanoseconds(measured),
                                  rounds.medianNanoseconds(trueFloor), rounds.medianNanoseconds(sentinelFloor), limit});
                }
                // A change that did not write the pin, or wrote another value
                // than the floors, did not do the module's work: its time
                // cannot meet a target.
                const bool valid = c.libraryCounts.writes == 1.0 && c.sameWrite;
                report.addTarget(label + " against the tighter floor (" + floorName(rounds, tighter, c) + ")" +
                                     (valid ? "" : " (invalid: write)"),
                                 ratioLimitText(againstTighter, limit), valid ? againstTighter.median : 1e9, limit);
                const double allocations = allocationLimit(c.text);
                report.addTarget(label + ": heap allocations per change",
                                 BenchReport::number(c.libraryCounts.allocations, 2) +
                                     " <= " + BenchReport::number(allocations, 0),
                                 c.libraryCounts.allocations, allocations);
            }
            if (cases.size() == 2) {
                const RatioSpread wide =
                    rounds.ratio(rounds.indexOf(cases[1].name("library")), rounds.indexOf(cases[0].name("library")));
                // The floor's own growth beside it: the longer numbers and
                // the mapping over more items cost every module something,
                // and this tells that share from the library's.
                const RatioSpread floorWide = rounds.ratio(rounds.indexOf(cases[1].name("sentinelFloor")),
                                                           rounds.indexOf(cases[0].name("sentinelFloor")));
                report.addTarget("pin " + std::to_string(pin) + " change, " + cases[1].text.label + " against " +
                                     cases[0].text.label,
                                 ratioLimitText(wide, 1.2) + " (sentinel floor " + BenchReport::ratio(floorWide) + ")",
                                 wide.median, 1.2);
            }
        }
    }
    report.addTable("Pin change, paired with its floors",
                    {"case", "time", "zeroing floor", "sentinel floor", "ratio to the tighter floor", "copy floor",
                     "ratio to copy floor", "allocs/change", "writes/change", "floors wrote the same"},
                    rows);
}

void measureGrowth(const host::LoadedLibrary& library, const PairedRounds::Settings& settings, BenchReport& report) {
    const auto growthRows = [&](const std::vector<BenchText>& texts, const char* firstHeading, const char* title) {
        std::vector<std::vector<std::string>> rows;
        for (const BenchText& text : texts) {
            const PinChangeCase c = prepared(library, text, positionPin);
            std::vector<BatchOperation> operations;
            c.addTo(operations, false);
            PairedRounds rounds(std::move(operations), settings);
            rounds.run();
            const std::size_t measured = rounds.indexOf(c.name("library"));
            const std::size_t trueFloor = rounds.indexOf(c.name("trueFloor"));
            const std::size_t sentinelFloor = rounds.indexOf(c.name("sentinelFloor"));
            const std::size_t tighter = rounds.tighterOf(trueFloor, sentinelFloor);
            const RatioSpread againstTighter = rounds.ratio(measured, tighter);
            rows.push_back({text.label, BenchReport::time(rounds.medianNanoseconds(measured)),
                            BenchReport::time(rounds.medianNanoseconds(trueFloor)),
                            BenchReport::time(rounds.medianNanoseconds(sentinelFloor)),
                            BenchReport::ratio(againstTighter), c.sameWrite ? "yes" : "NO"});
            flagIfFloorBeaten(report, "pin 0 change, " + text.label, againstTighter, floorName(rounds, tighter, c));
        }
        report.addTable(title,
                        {firstHeading, "time per change", "zeroing floor", "sentinel floor",
                         "ratio to the tighter floor", "floors wrote the same"},
                        rows);
    };
    growthRows(growthTextsByLength(), "text length", "Growth with the text's length (pin 0 change, list form)");
    growthRows(growthTextsByExtent(), "range", "Growth with the range's extent (pin 0 change)");
}

bool runChangesForProfile(const host::LoadedLibrary& library, const std::string& textName, int changes) {
    for (const BenchText& text : pinChangeTexts()) {
        if (text.name != textName) {
            continue;
        }
        const auto changeEach = [changes](auto& subject) {
            for (const std::int32_t pin : {positionPin, listPin}) {
                for (int i = 0; i < changes; ++i) {
                    subject->pinChanged(pin);
                }
            }
        };
        const auto libraryInstance = subjectFor<LibrarySubject>(text, library);
        const auto trueFloor = subjectFor<FloorSubject<TrueFloor>>(text);
        const auto sentinelFloor = subjectFor<FloorSubject<SentinelFloor>>(text);
        const auto copyFloor = subjectFor<FloorSubject<CopyFloor>>(text);
        changeEach(libraryInstance);
        changeEach(trueFloor);
        changeEach(sentinelFloor);
        changeEach(copyFloor);
        return true;
    }
    return false;
}

} // namespace zintrel::bench
