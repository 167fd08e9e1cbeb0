#pragma once

#include "host/kit/DeclaredPin.h"
#include "host/kit/HostInstance.h"
#include "host/kit/HostPin.h"
#include "host/kit/Side.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace zintrel::host {

// The instances a host made or adopted and has not ended, the records of the
// last ones it ended, and the modules' pin declarations that give a GUI-side
// instance its pins.
//
// Storage. Pins of an ended GUI-side instance are held on to, without their
// texts, for the next instance; `reserve` makes that storage up front, so
// that creating and ending instances allocates nothing of the host's.
class HostInstances {
public:
    static constexpr std::size_t endedRecordsRemembered = 64;

    // The declarations of module `moduleIndex`. Its live GUI-side instances
    // take their pins anew, with the values of the pins whose index and
    // datatype stay.
    void declarePins(std::int32_t moduleIndex, std::vector<DeclaredPin> declarations);
    const std::vector<DeclaredPin>& declarations(std::int32_t moduleIndex) const noexcept;

    // The live instance behind `record`, or null.
    HostInstance* find(const void* record) noexcept {
        for (HostInstance& live : instances) {
            if (live.record == record) {
                return &live;
            }
        }
        return nullptr;
    }
    const HostInstance* find(const void* record) const noexcept {
        return const_cast<HostInstances*>(this)->find(record);
    }

    // Takes up a new instance behind `record`, in the place of any the record
    // named before; a GUI-side one gets its module's GUI pins.
    void add(void* record, Side side, std::int32_t moduleIndex, std::int32_t hostData);
    // Forgets the instance behind `record`, remembering the record as ended.
    void forget(void* record) noexcept;
    // True when `record` is one of the last `endedRecordsRemembered` records
    // whose instance ended and no new instance took its place.
    bool ended(const void* record) const noexcept;
    // Room for `count` more live instances and their pins.
    void reserve(std::size_t count);

private:
    std::vector<HostPin> guiPinsOf(std::int32_t moduleIndex);

    std::map<std::int32_t, std::vector<DeclaredPin>> declared;
    std::vector<HostInstance> instances;
    // Instances taken up so far, per side, for their places.
    int processingMade = 0;
    int guiMade = 0;
    std::vector<std::vector<HostPin>> sparePins;
    // A ring of recently ended records; `nextEnded` is the slot the next takes.
    std::array<const void*, endedRecordsRemembered> endedRecords{};
    std::size_t nextEnded = 0;
};

} // namespace zintrel::host
