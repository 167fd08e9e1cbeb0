#pragma once

#include "abi/Exports.h"
#include "host/kit/KitHost.h"
#include "support/RequestRecorder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::test {

// The host kit serving one GUI-side instance of the module, with the module's
// two GUI pins as it declares them (pin 0 the position, a float; pin 1 the
// list selection, whose text is the list) and every request recorded.
// Recording and answering allocate nothing once the instance exists, so
// allocation counts taken around a handler call see only the module's own.
class PinHost {
public:
    // Reads the module's declarations from a processing-side instance made
    // through `make`.
    PinHost(GetModulePropertiesFunction getProperties, MakeModuleFunction make);
    PinHost(const PinHost&) = delete;
    PinHost& operator=(const PinHost&) = delete;

    host::KitHost& kit() noexcept { return host; }
    // Makes the GUI-side instance this host serves; null when refused.
    void* createGui(std::int32_t hostData);
    // Serves a GUI-side instance made in-process on `callback()` instead.
    void adoptGui(void* record);
    static HostCallback callback() noexcept { return host::KitHost::requestFunction(); }

    const std::vector<host::HostRequest>& requests() const noexcept { return recorder.requests(); }
    std::vector<std::int32_t> opcodes() const { return recorder.opcodes(); }
    std::vector<host::HostRequest> writes() const { return recorder.writes(); }
    void forgetRequests() noexcept { recorder.clear(); }

    void setListText(std::u16string text);
    const std::u16string& listText() const noexcept { return list; }
    void setPosition(float position);
    float position() const;
    void setListValue(std::int32_t value);
    std::int32_t listValue() const;

    // The first answer to request 17; unset, the text's length with its zero
    // when the host writes one.
    void setCountAnswer(std::optional<std::int32_t> count) noexcept;
    // Whether the second request 17 ends the text with a zero.
    void setWritesZero(bool writesZero) noexcept { host.setTextZero(writesZero); }

    // Called during request 15, after the value is stored, with the written
    // pin's index: a host that reports the change back at once.
    void setOnWrite(std::function<void(std::int32_t pin)> onWrite) { recorder.onWrite = std::move(onWrite); }

private:
    host::HostPin& pin(std::int32_t index) const;

    host::KitHost host;
    RequestRecorder recorder{256};
    std::u16string list;
    void* record = nullptr;
};

} // namespace zintrel::test
