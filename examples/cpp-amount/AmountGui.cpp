#include "AmountGui.h"

#include "AmountPins.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace amount {

namespace {

// Clamps into [0, 1]; not-a-number reads as 0.
float clampedAmount(float amount) noexcept { return amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f; }

std::int32_t percentOf(float amount) noexcept { return static_cast<std::int32_t>(std::lround(amount * 100.0f)); }

// Marks this instance as writing for the lifetime of the value.
class Updating {
public:
    explicit Updating(bool& flag) noexcept : flag(flag) { flag = true; }
    ~Updating() { flag = false; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;

private:
    bool& flag;
};

} // namespace

void AmountGui::guiPinChanged(zintrel::GuiPinRef* pin) {
    if (updating || pin == nullptr) {
        return;
    }
    // `getPin` hands out one shared reference, so the index is read at once.
    const std::int32_t index = pin->getIndex();
    if (index == amountPin) {
        showAmount(clampedAmount(getPin(amountPin).getFloat()));
    } else if (index == percentPin) {
        const std::int32_t percent = std::clamp(getPin(percentPin).getInt(), 0, 100);
        showAmount(static_cast<float>(percent) / 100.0f);
    }
}

void AmountGui::showAmount(float amount) {
    const Updating writing(updating);
    const std::int32_t percent = percentOf(amount);
    getPin(amountPin).setFloat(amount);
    getPin(percentPin).setInt(percent);
    getPin(saturatedPin).setInt(amount == 0.0f || amount == 1.0f ? 1 : 0);
    // Written from a buffer of its own, with its length: nothing is
    // allocated, so nothing can throw when memory has run out.
    std::array<char, 8> shown{};
    char* end = std::to_chars(shown.data(), shown.data() + 4, percent).ptr;
    *end++ = ' ';
    *end++ = '%';
    getPin(shownPin).setText(shown.data(), static_cast<std::size_t>(end - shown.data()));
}

} // namespace amount
