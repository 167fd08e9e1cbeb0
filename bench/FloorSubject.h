#pragma once

#include "abi/SEGUIRecord.h"
#include "bench/LeanHost.h"

#include <cstdint>
#include <string_view>

namespace zintrel::bench {

// A floor on a lean host of its own: a record with no library behind it,
// which the floor sends its requests with, as the library sends its own.
// `Floor` is built from the host's request function and the record's
// address, and offers pinChanged(pin).
template <typename Floor>
class FloorSubject {
public:
    explicit FloorSubject(std::u16string_view listText)
        : host(listText), record(host.floorRecord()), floor(opaque(LeanHost::requestFunction()), &record) {}
    // The floor holds the record's address.
    FloorSubject(const FloorSubject&) = delete;
    FloorSubject& operator=(const FloorSubject&) = delete;

    void pinChanged(std::int32_t pin) const { floor.pinChanged(pin); }

    LeanHost host;

private:
    // The request function as the library sees it: an address read at run
    // time. Passed through a volatile so that the compiler cannot call the
    // host's function directly in the floors, which the library never can.
    // (Hiding it with benchmark::DoNotOptimize instead gave a corrupt pointer
    // with Google Benchmark 1.7.1, GCC 12 and -m32.)
    static HostCallback opaque(HostCallback callback) noexcept {
        volatile HostCallback hidden = callback;
        return hidden;
    }

    SEGUIRecord record;
    Floor floor;
};

} // namespace zintrel::bench
