#include "bench/PinChangeCases.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "bench/BenchTexts.h"
#include "bench/TrueFloor.h"
#include "host/kit/KitHost.h"
#include "support/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <stdexcept>

namespace zintrel::bench {

namespace {

using test::AllocationScope;

constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
constexpr float startPosition = 0.5f;

std::int32_t code(GuiRequest request) { return static_cast<std::int32_t>(request); }

// The request function as the library sees it: an address read at run time.
// Passed through a volatile so that the compiler cannot call the host's
// function directly in the floors, which the library never can. (Hiding it
// with benchmark::DoNotOptimize instead gave a corrupt pointer with Google
// Benchmark 1.7.1, GCC 12 and -m32.)
HostCallback opaque(HostCallback callback) {
    volatile HostCallback hidden = callback;
    return hidden;
}

// The host kit of one case, shared by the library instance and both floors,
// so that the host's own cost (finding the record, answering) is the same
// for all three. It knows the module's GUI pins, read from a processing-side
// instance, and never reports a write back, so a pin change costs exactly the
// requests sent.
class CaseHost {
public:
    CaseHost(const host::LoadedLibrary& library, const BenchText& text)
        : kit(library), listText(text.text), startItem(text.items / 2) {
        void* processing = kit.makeModule(0, static_cast<std::int32_t>(InstanceType::processing));
        if (processing == nullptr) {
            throw std::runtime_error("makeModule refused a processing-side instance");
        }
        bool ended = false;
        kit.readDeclarations(processing, ended);
        kit.end(processing);
        kit.reserveInstances(3);
    }
    CaseHost(const CaseHost&) = delete;
    CaseHost& operator=(const CaseHost&) = delete;

    // The pins' starting values: the position, and the list's middle item.
    void setPins(const void* record) {
        host::HostPin* position = kit.pin(record, positionPin);
        host::HostPin* list = kit.pin(record, listPin);
        if (position == nullptr || list == nullptr) {
            throw std::runtime_error("the module declares no two GUI pins");
        }
        position->setFloat(startPosition);
        list->setInt(startItem);
        list->showText(listText);
    }

    // The value the last change through `record` wrote, as the host holds it.
    std::uint32_t writtenBits(const void* record, std::int32_t changedPin) {
        if (changedPin == positionPin) {
            return static_cast<std::uint32_t>(kit.pin(record, listPin)->intValue());
        }
        return std::bit_cast<std::uint32_t>(kit.pin(record, positionPin)->floatValue());
    }

    host::KitHost kit;

private:
    std::u16string listText;
    std::int32_t startItem;
};

// One GUI-side instance of the loaded library, reached through its record's
// dispatcher as a host reaches it.
class LibraryInstance {
public:
    explicit LibraryInstance(std::shared_ptr<CaseHost> caseHost) : host(std::move(caseHost)) {
        record = static_cast<SEGUIRecord*>(host->kit.makeModule(0, static_cast<std::int32_t>(InstanceType::gui)));
        if (record == nullptr) {
            throw std::runtime_error("makeModule refused a GUI-side instance");
        }
        host->setPins(record);
        dispatcher = record->dispatcher;
    }
    ~LibraryInstance() { host->kit.end(record); }
    LibraryInstance(const LibraryInstance&) = delete;
    LibraryInstance& operator=(const LibraryInstance&) = delete;

    void pinChanged(std::int32_t pin) const {
        dispatcher(record, static_cast<std::int32_t>(GuiOpcode::guiPinChanged), pin, 0, nullptr, 0.0f);
    }
    std::int64_t writes() const noexcept { return host->kit.writeCount(); }
    std::uint32_t writtenBits(std::int32_t pin) { return host->writtenBits(record, pin); }

private:
    std::shared_ptr<CaseHost> host;
    SEGUIRecord* record = nullptr;
    HostCallback dispatcher = nullptr;
};

// A floor's record: an instance the host took up, with no library behind it.
class FloorRecord {
public:
    explicit FloorRecord(std::shared_ptr<CaseHost> caseHost)
        : host(std::move(caseHost)), callHost(opaque(host::KitHost::requestFunction())) {
        host->kit.adopt(&record, host::Side::gui);
        host->setPins(&record);
    }
    ~FloorRecord() { host->kit.release(&record); }
    FloorRecord(const FloorRecord&) = delete;
    FloorRecord& operator=(const FloorRecord&) = delete;

    std::int64_t writes() const noexcept { return host->kit.writeCount(); }
    std::uint32_t writtenBits(std::int32_t pin) { return host->writtenBits(&record, pin); }

protected:
    std::shared_ptr<CaseHost> host;
    SEGUIRecord record{};
    HostCallback callHost;
};

// The floor of today: the host's answers to the five requests, its copy of
// the text into a buffer of the caller's (allocated, not cleared), and the
// write of the value read, with nothing of the module in between. It never
// reads the text or computes the mapping, so it is below what any module
// must pay.
class CopyFloor : public FloorRecord {
public:
    using FloorRecord::FloorRecord;

    void pinChanged(std::int32_t pin) {
        const std::int32_t count = callHost(&record, code(GuiRequest::getWideText), listPin, 0, nullptr, 0.0f);
        const auto buffer = std::make_unique_for_overwrite<char16_t[]>(static_cast<std::size_t>(count));
        callHost(&record, code(GuiRequest::getWideText), listPin, count, buffer.get(), 0.0f);
        std::int32_t listValue = 0;
        callHost(&record, code(GuiRequest::getValue), listPin, 0, &listValue, 0.0f);
        float position = 0.0f;
        callHost(&record, code(GuiRequest::getValue), positionPin, 0, &position, 0.0f);
        if (pin == positionPin) {
            callHost(&record, code(GuiRequest::setValue), listPin, listValue, nullptr, 0.0f);
        } else {
            callHost(&record, code(GuiRequest::setValue), positionPin, 0, nullptr, position);
        }
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
};

// The true floor, on the same host.
class TrueFloorInstance : public FloorRecord {
public:
    explicit TrueFloorInstance(std::shared_ptr<CaseHost> caseHost)
        : FloorRecord(std::move(caseHost)), floor(callHost, &record) {}

    void pinChanged(std::int32_t pin) const { floor.pinChanged(pin); }

private:
    TrueFloor floor;
};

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
    const std::int64_t writesBefore = subject.writes();
    const AllocationScope allocations;
    for (int i = 0; i < changes; ++i) {
        subject.pinChanged(pin);
    }
    return {static_cast<double>(allocations.allocations()) / changes,
            static_cast<double>(subject.writes() - writesBefore) / changes};
}

// One text on one pin: the library and both floors, measured in the same
// rounds.
struct PinChangeCase {
    BenchText text;
    std::int32_t pin;
    std::shared_ptr<LibraryInstance> library;
    std::shared_ptr<CopyFloor> copyFloor;
    std::shared_ptr<TrueFloorInstance> trueFloor;
    PerChange libraryCounts{};
    bool sameWrite = false;

    std::string name(const char* kind) const { return std::string(kind) + "/" + text.name + "/pin" + std::to_string(pin); }

    void addTo(std::vector<BatchOperation>& operations, bool withCopyFloor) const {
        operations.push_back(batchOf(name("library"), library, pin));
        operations.push_back(batchOf(name("trueFloor"), trueFloor, pin));
        if (withCopyFloor) {
            operations.push_back(batchOf(name("copyFloor"), copyFloor, pin));
        }
    }
};

PinChangeCase prepared(const host::LoadedLibrary& library, const BenchText& text, std::int32_t pin) {
    // The floors' records are taken up first and the library's instance made
    // last: a host finds a record by looking through its instances in order,
    // so the library's requests cost the host no less than the floors'.
    const auto caseHost = std::make_shared<CaseHost>(library, text);
    auto copyFloor = std::make_shared<CopyFloor>(caseHost);
    auto trueFloor = std::make_shared<TrueFloorInstance>(caseHost);
    PinChangeCase c{text, pin, std::make_shared<LibraryInstance>(caseHost), std::move(copyFloor), std::move(trueFloor)};
    c.libraryCounts = countedPerChange(*c.library, pin);
    countedPerChange(*c.trueFloor, pin);
    // The true floor does the module's work: it must write what the library wrote.
    c.sameWrite = c.library->writtenBits(pin) == c.trueFloor->writtenBits(pin);
    return c;
}

std::string ratioLimitText(const RatioSpread& spread, double limit) {
    return BenchReport::ratio(spread) + " <= " + BenchReport::number(limit, 1) + "x";
}

double trueFloorLimit(const BenchText& text) { return text.name == "list100000" ? 1.1 : 1.5; }

} // namespace

void measurePinChanges(const host::LoadedLibrary& library, const PairedRounds::Settings& settings,
                       BenchReport& report) {
    const std::vector<BenchText> texts = pinChangeTexts();
    std::vector<std::vector<std::string>> rows;
    for (const std::int32_t pin : {positionPin, listPin}) {
        // Each list text is a group of its own; the two ranges share one, so
        // that they can be held against each other round by round.
        std::vector<std::vector<BenchText>> groups;
        std::vector<BenchText> ranges;
        for (const BenchText& text : texts) {
            if (text.name.rfind("range", 0) == 0) {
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
                const std::size_t copyFloor = rounds.indexOf(c.name("copyFloor"));
                const RatioSpread againstTrue = rounds.ratio(measured, trueFloor);
                const std::string label = "pin " + std::to_string(pin) + " change, " + c.text.label;
                rows.push_back({label, BenchReport::time(rounds.medianNanoseconds(measured)),
                                BenchReport::time(rounds.medianNanoseconds(trueFloor)), BenchReport::ratio(againstTrue),
                                BenchReport::time(rounds.medianNanoseconds(copyFloor)),
                                BenchReport::ratio(rounds.ratio(measured, copyFloor)),
                                BenchReport::number(c.libraryCounts.allocations, 2),
                                BenchReport::number(c.libraryCounts.writes, 2), c.sameWrite ? "yes" : "NO"});
                const double limit = trueFloorLimit(c.text);
                // A change that did not write the pin, or wrote another value
                // than the floor, did not do the module's work: its time
                // cannot meet a target.
                const bool valid = c.libraryCounts.writes == 1.0 && c.sameWrite;
                report.addTarget(label + " against the true floor" + (valid ? "" : " (invalid: write)"),
                                 ratioLimitText(againstTrue, limit), valid ? againstTrue.median : 1e9, limit);
                report.addTarget(label + ": heap allocations per change",
                                 BenchReport::number(c.libraryCounts.allocations, 2) + " <= 1",
                                 c.libraryCounts.allocations, 1.0);
            }
            if (cases.size() == 2) {
                const RatioSpread wide = rounds.ratio(rounds.indexOf(cases[1].name("library")),
                                                      rounds.indexOf(cases[0].name("library")));
                report.addTarget("pin " + std::to_string(pin) + " change, " + cases[1].text.label + " against " +
                                     cases[0].text.label,
                                 ratioLimitText(wide, 1.2), wide.median, 1.2);
            }
        }
    }
    report.addTable("Pin change, paired with its floors",
                    {"case", "time", "true floor", "ratio to true floor", "copy floor", "ratio to copy floor",
                     "allocs/change", "writes/change", "floor wrote the same"},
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
            const std::size_t floor = rounds.indexOf(c.name("trueFloor"));
            rows.push_back({text.label, BenchReport::time(rounds.medianNanoseconds(measured)),
                            BenchReport::time(rounds.medianNanoseconds(floor)),
                            BenchReport::ratio(rounds.ratio(measured, floor))});
        }
        report.addTable(title, {firstHeading, "time per change", "true floor", "ratio"}, rows);
    };
    growthRows(growthTextsByLength(), "text length", "Growth with the text's length (pin 0 change, list form)");
    growthRows(growthTextsByExtent(), "range", "Growth with the range's extent (pin 0 change)");
}

} // namespace zintrel::bench
