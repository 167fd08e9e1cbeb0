#pragma once

#include "abi/HostCallback.h"
#include "abi/SEGUIRecord.h"

#include <cstdint>
#include <string>

namespace zintrel::bench {

// An in-process host for one GUI-side instance. It holds the module's two
// pins and the List pin's text, and answers the pin requests the way the
// emulator does: 14 writes a pin's four bytes, 15 stores the value that fits
// the pin, 17 gives the text's length (its zero included) and then copies it.
// It never reports a write back, so a pin change costs exactly the requests
// the handler sends. Every other request answers 0.
//
// The host finds itself through the requesting record's `hostData`, which
// carries its address: the library is 32-bit, so an address fits.
class BenchHost {
public:
    BenchHost(std::u16string listText, float position, std::int32_t listValue);
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    HostCallback callback() const noexcept { return &answerRequest; }
    std::int32_t hostData() const noexcept;

    // A record that stands for an instance, for calling the host directly
    // without the module: only its `hostData` is filled.
    SEGUIRecord standInRecord() const noexcept;

    float position() const noexcept { return animationPosition; }
    std::int32_t listValue() const noexcept { return listSelection; }
    // The number of value writes (request 15) received so far.
    std::int64_t writes() const noexcept { return writeCount; }

private:
    static std::int32_t ZINTREL_CALL answerRequest(void* record, std::int32_t opcode, std::int32_t index,
                                                   std::int32_t value, void* pointer, float number) noexcept;

    std::int32_t readValue(std::int32_t pin, void* buffer) const noexcept;
    void writeValue(std::int32_t pin, std::int32_t value, float number) noexcept;
    std::int32_t readWideText(std::int32_t pin, std::int32_t count, void* buffer) const noexcept;

    std::u16string text;
    float animationPosition;
    std::int32_t listSelection;
    std::int64_t writeCount = 0;
};

} // namespace zintrel::bench
