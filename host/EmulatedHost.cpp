/*
 * Extends the kit host with allocation tracking, a request log that can be searched for GUI
 * writes, and chosen starting values for GUI pins. Starting values are applied only while an
 * instance is being made, so they must be set before makeModule. A write query takes a log index
 * and looks at entries from there on.
 */
#include "host/EmulatedHost.h"

#include "abi/SEGUIRecord.h"
#include "host/isolation/AllocationMonitor.h"
#include "host/kit/CallWatch.h"

#include <utility>

namespace zintrel::host {

namespace {

// Tells the allocation monitor which side is running. It has no state of its
// own: the monitor keeps track, scope by scope.
class MonitorWatch final : public CallWatch {
public:
    void inLibrary(Work work, void* context) noexcept override {
        // The named scope lasts until work returns, then restores the outer side, so library and
        // host calls may nest.
        AllocationMonitor::LibraryScope inLibrary;
        work(context);
    }
    void inHost(Work work, void* context) noexcept override {
        AllocationMonitor::HostScope inHost;
        work(context);
    }
};

MonitorWatch monitorWatch;

} // namespace

EmulatedHost::EmulatedHost(const LoadedLibrary& library) : KitHost(library) {
    setLogging(true);
    setCallWatch(&monitorWatch);
}

void* EmulatedHost::makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData) {
    void* const made = KitHost::makeModule(moduleIndex, instanceType, hostData);
    // The null test comes first, so a refused instance is never looked up.
    if (made != nullptr && sideOf(made) == Side::gui) {
        applyStartingValues(made);
    }
    return made;
}

void EmulatedHost::setStartingValues(float floatValue, std::int32_t intValue, std::u16string text) {
    startingFloat = floatValue;
    startingInt = intValue;
    startingText = std::move(text);
}

void EmulatedHost::applyStartingValues(const void* guiRecord) {
    for (HostPin& pin : pins(guiRecord)) {
        if (pin.holdsFloat()) {
            // Every pin that holds no float gets both the integer and the text.
            pin.setFloat(startingFloat);
        } else {
            pin.setInt(startingInt);
            pin.setText(startingText);
        }
    }
}

std::vector<LogEntry> EmulatedHost::writesSince(std::size_t mark) const {
    std::vector<LogEntry> writes;
    // With mark 5 and a log of 8 entries, this reads entries 5 to 7; a mark at the log's end gives
    // an empty result.
    for (std::size_t at = mark; at < log().size(); ++at) {
        const LogEntry& entry = log()[at];
        if (entry.kind == LogKind::request && entry.side == Side::gui &&
            entry.request == codeNumber(GuiRequest::setValue)) {
            writes.push_back(entry);
        }
    }
    return writes;
}

// Integer, float or text order is kept as logged, since one pass collects both request kinds.
std::vector<LogEntry> EmulatedHost::valueAndTextWritesSince(std::size_t mark) const {
    std::vector<LogEntry> writes;
    for (std::size_t at = mark; at < log().size(); ++at) {
        const LogEntry& entry = log()[at];
        if (entry.kind == LogKind::request && entry.side == Side::gui &&
            (entry.request == codeNumber(GuiRequest::setValue) || entry.request == codeNumber(GuiRequest::setText))) {
            writes.push_back(entry);
        }
    }
    return writes;
}

} // namespace zintrel::host
