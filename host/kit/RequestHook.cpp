/*
 * Supplies the defaults that leave a request untouched: no action beforehand, no substitute
 * answer, and the host's own answer passed through.
 */
#include "host/kit/RequestHook.h"

namespace zintrel::host {

void RequestHook::beforeAnswer(KitHost&, const HostRequest&) {}

std::optional<std::int32_t> RequestHook::answerInstead(KitHost&, const HostRequest&) { return std::nullopt; }

std::int32_t RequestHook::afterAnswer(KitHost&, const HostRequest&, std::int32_t answer) { return answer; }

} // namespace zintrel::host
