/*
 * Drives one GUI-side instance through the host kit. The constructor surveys the module's
 * declarations, then `createGui` or `adoptGui` sets the record through which `pin` finds the pins
 * for the setters and getters. The list text is also kept here, so that an instance made or
 * adopted later shows it from the start.
 */
#include "PinHost.h"

#include <stdexcept>

namespace zintrel::test {

namespace {
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
} // namespace

PinHost::PinHost(GetModulePropertiesFunction getProperties, MakeModuleFunction make) : host(getProperties, make) {
    if (!host.surveyDeclarations()) {
        throw std::runtime_error("makeModule refused the processing-side instance");
    }
    // The hook goes in after the survey, so the recorder holds no requests from it.
    host.reserveInstances(1);
    host.setRequestHook(&recorder);
}

void* PinHost::createGui(std::int32_t hostData) {
    record = host.makeModule(0, static_cast<std::int32_t>(InstanceType::gui), hostData);
    if (record != nullptr) {
        pin(listPin).showText(list);
    }
    return record;
}

void PinHost::adoptGui(void* guiRecord) {
    record = guiRecord;
    host.adopt(record, host::Side::gui);
    pin(listPin).showText(list);
}

// Throws rather than returning null, so callers use the reference unchecked. The cast lets the
// const getters share this lookup with the setters.
host::HostPin& PinHost::pin(std::int32_t index) const {
    host::HostPin* found = const_cast<host::KitHost&>(host).pin(record, index);
    if (found == nullptr) {
        throw std::logic_error("the module declared no GUI pin " + std::to_string(index));
    }
    return *found;
}

void PinHost::setListText(std::u16string text) {
    list = std::move(text);
    pin(listPin).showText(list);
}

void PinHost::setPosition(float position) { pin(positionPin).setFloat(position); }

float PinHost::position() const { return pin(positionPin).floatValue(); }

void PinHost::setListValue(std::int32_t value) { pin(listPin).setInt(value); }

std::int32_t PinHost::listValue() const { return pin(listPin).intValue(); }

void PinHost::setCountAnswer(std::optional<std::int32_t> count) noexcept {
    // Zero is a fixed answer too; only an empty optional brings back the honest one.
    if (count) {
        host.setTextCountAnswer(host::TextCountAnswer::fixed, *count);
    } else {
        host.setTextCountAnswer(host::TextCountAnswer::honest);
    }
}

} // namespace zintrel::test
