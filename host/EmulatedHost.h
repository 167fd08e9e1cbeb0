#pragma once

#include "host/kit/KitHost.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/LogEntry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zintrel::host {

// The host kit as the emulator and the validator play it: every step is
// logged, and the allocation monitor is told whether the library or the host
// is running, so that it counts only the library's allocations.
class EmulatedHost : public KitHost {
public:
    explicit EmulatedHost(const LoadedLibrary& library);

    // As the kit's, and a new GUI-side instance's pins then take the starting
    // values.
    void* makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData = 0);

    // What the pins of each new GUI-side instance start with: every pin that
    // holds a float `floatValue`, every other `intValue` and the text `text`.
    void setStartingValues(float floatValue, std::int32_t intValue, std::u16string text);

    // The pin writes (GUI request 15, to a declared pin or not) logged since `mark`.
    std::vector<LogEntry> writesSince(std::size_t mark) const;
    // Every pin write logged since `mark`, in order: the values (GUI request
    // 15) and the texts (GUI request 6).
    std::vector<LogEntry> valueAndTextWritesSince(std::size_t mark) const;

private:
    // Gives the instance's pins the starting values.
    void applyStartingValues(const void* guiRecord);

    float startingFloat = 0.0f;
    std::int32_t startingInt = 0;
    std::u16string startingText;
};

} // namespace zintrel::host
