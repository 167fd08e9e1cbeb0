/*
 * Replays the host requests of one pin change without doing any mapping. It asks for the text's
 * length, fetches the text into a temporary buffer, reads both pins and writes one back. A
 * negative count, or a buffer that cannot be had, ends the change after the first request.
 */
#include "bench/CopyFloor.h"

#include "abi/SEGUIRecord.h"
#include "bench/ChangeBuffer.h"

#include <benchmark/benchmark.h>

namespace zintrel::bench {

namespace {

constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;

std::int32_t code(GuiRequest request) { return static_cast<std::int32_t>(request); }

} // namespace

void CopyFloor::pinChanged(std::int32_t pin) const {
    const std::int32_t count = callHost(record, code(GuiRequest::getWideText), listPin, 0, nullptr, 0.0f);
    withChangeBuffer(count, [&](char16_t* buffer) {
        callHost(record, code(GuiRequest::getWideText), listPin, count, buffer, 0.0f);
        // The copy is kept as if read: the compiler may not drop the host's writes.
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        std::int32_t listValue = 0;
        callHost(record, code(GuiRequest::getValue), listPin, 0, &listValue, 0.0f);
        float position = 0.0f;
        callHost(record, code(GuiRequest::getValue), positionPin, 0, &position, 0.0f);
        // The change goes to the opposite pin, with that pin's own value as just read, so its
        // value stays as it was. Any pin other than 0 takes the second branch.
        if (pin == positionPin) {
            callHost(record, code(GuiRequest::setValue), listPin, listValue, nullptr, 0.0f);
        } else {
            callHost(record, code(GuiRequest::setValue), positionPin, 0, nullptr, position);
        }
    });
}

} // namespace zintrel::bench
