#pragma once

#include "host/kit/TextCountAnswer.h"

#include <cstdint>
#include <optional>

namespace zintrel::host {

// How a host answers where the answer is the host's to choose. The defaults
// are the honest host; every other value is a hostile one, for the checks,
// the tests and the fuzzers that send a library down its paths of refusal.
// A KitHost takes it whole and hands it back whole, so that a program varying
// the host (one check case, one fuzz input) changes one value; a new way of
// varying the host is a new field here.
struct HostAnswers {
    static constexpr int defaultReportBackLimit = 8;
    static constexpr std::int32_t hugeTextCount = 0x7FFFFFFF;

    // Processing request 14, the host's pin count; unset, the honest count:
    // the declarations that get a processing-side slot.
    std::optional<std::int32_t> pinCount{};
    // GUI request 17's first answer, the wide text's length; `fixedTextCount`
    // is the answer for `fixed`.
    TextCountAnswer textCount = TextCountAnswer::honest;
    std::int32_t fixedTextCount = 0;
    // Whether the second request 17 ends the text with a zero (it never does
    // for `unterminated`).
    bool textZero = true;
    // Under AddressSanitizer: after a second request 17, whatever of the
    // library's heap block lies past the buffer's characters is poisoned, and
    // the sanitizer's own red zone follows, so that a read beyond the buffer
    // is caught at once. The buffer itself, past the host's zero too, is the
    // library's to read. Does nothing in other builds.
    bool poisonPastBuffer = false;
    // Reports each pin write (GUI request 15) back at once with GUI opcode 7,
    // from inside the request, while fewer than `reportBackLimit` host calls
    // are open.
    bool reportBack = false;
    int reportBackLimit = defaultReportBackLimit;

    bool operator==(const HostAnswers&) const = default;
};

} // namespace zintrel::host
