#pragma once

#include "host/kit/Breach.h"
#include "host/kit/HostAnswers.h"
#include "host/kit/HostInstance.h"
#include "host/kit/HostInstances.h"
#include "host/kit/HostPin.h"
#include "host/kit/HostRequest.h"
#include "host/kit/LogEntry.h"
#include "host/kit/Side.h"

#include <cstdint>

namespace zintrel::host {

// The host's own answer to a request of a live instance, as its HostAnswers
// say: processing request 14 answers the pin count, GUI requests 14, 15, 17,
// 7 and 6 read and write the instance's pin, every other request answers 0.
// What it did goes into the request's log entry when there is one; with none,
// answering allocates nothing (but for making a text's 8-bit form the first
// time request 7 asks for it after a change).
class RequestAnswerer {
public:
    struct Answered {
        std::int32_t answer = 0;
        // undeclaredPin: a GUI request for a pin the instance does not hold,
        // answered 0 (and a value read given four zero bytes).
        BreachKind breach = BreachKind::none;
    };

    explicit RequestAnswerer(const HostInstances& instances) noexcept : instances(instances) {}

    void setAnswers(const HostAnswers& answers) noexcept { given = answers; }
    const HostAnswers& answers() const noexcept { return given; }

    Answered answer(HostInstance& instance, const HostRequest& request, LogEntry* entry) {
        if (instance.side == Side::processing) {
            return Answered{.answer = answerProcessing(instance, request, entry)};
        }
        return answerGui(instance, request, entry);
    }

    std::int64_t writeCount() const noexcept { return pinWrites; }
    // Units the last second request 17 wrote into the library's buffer, its
    // zero included.
    std::int32_t lastTextUnitsWritten() const noexcept { return textUnitsWritten; }

private:
    std::int32_t answerProcessing(const HostInstance& instance, const HostRequest& request, LogEntry* entry) const;
    Answered answerGui(HostInstance& instance, const HostRequest& request, LogEntry* entry);
    std::int32_t answerTextCount(const HostPin& pin) const noexcept;
    void writeText(const HostPin& pin, const HostRequest& request, LogEntry* entry);

    const HostInstances& instances;
    HostAnswers given;
    std::int64_t pinWrites = 0;
    std::int32_t textUnitsWritten = 0;
};

} // namespace zintrel::host
