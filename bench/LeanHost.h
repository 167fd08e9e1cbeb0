#pragma once

#include "abi/HostCallback.h"
#include "abi/SEGUIRecord.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zintrel::bench {

// The host of the measured paths, as lean as a real host's answer from
// memory: one request function that finds its table through the record's
// `hostData` and answers from it: the two GUI pins' values and the list
// text with its count. It looks nothing else up, logs nothing and allocates
// nothing; it never reports a write back, so a pin change costs exactly the
// requests it sends. Every subject of a pin-change case (the library's
// instance and each floor) has a host of its own with the same text and
// values, so that each one's write can be read apart.
//
// The request function reads `hostData` where a GUI-side record keeps it, so
// only GUI-side records may send it requests; the processing-side instances
// the benchmarks make (created and ended, nothing else) send none.
class LeanHost {
public:
    static constexpr std::int32_t positionPin = 0; // a float pin
    static constexpr std::int32_t listPin = 1;     // an integer pin with the list text

    explicit LeanHost(std::u16string_view listText);
    // Records carry the table's address: the host stays where it is.
    LeanHost(const LeanHost&) = delete;
    LeanHost& operator=(const LeanHost&) = delete;

    static HostCallback requestFunction() noexcept;
    // What `makeModule` is given as `hostData`, and what a floor's record
    // carries: the address of this host's table.
    std::int32_t hostData() noexcept;
    // A record with no library behind it, answered by this host.
    SEGUIRecord floorRecord() noexcept;

    void setListText(std::u16string_view listText);
    void setPosition(float position) noexcept;
    void setListValue(std::int32_t listValue) noexcept;

    float position() const noexcept;
    std::int32_t listValue() const noexcept;
    // The four bytes pin `pin` holds (0 or 1).
    std::uint32_t pinBits(std::int32_t pin) const noexcept;
    // Requests 15 answered so far.
    std::int64_t writes() const noexcept { return table.writes; }

private:
    // Everything the request function reads or writes.
    struct Table {
        std::uint32_t pinValues[2] = {};
        // The list text and its terminating zero, `textCount` characters.
        const char16_t* text = nullptr;
        std::int32_t textCount = 0;
        std::int64_t writes = 0;
    };

    static std::int32_t ZINTREL_CALL answer(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                            void* pointer, float number) noexcept;

    std::u16string listText;
    Table table;
};

} // namespace zintrel::bench
