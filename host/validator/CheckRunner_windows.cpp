#include "host/validator/CheckRunner.h"

#include <cstdio>

namespace zintrel::host {

int CheckRunner::runAsSandbox(const SandboxOrders& orders) {
    const auto check = CheckSuite::resolve(orders.checkName);
    if (!check) {
        std::fprintf(stderr, "zintrel-host: no check named %s\n", orders.checkName.c_str());
        return 2;
    }
    if (orders.resultPath.empty() || orders.token.empty()) {
        std::fprintf(stderr, "zintrel-host: --sandbox-check needs --sandbox-result and --sandbox-token\n");
        return 2;
    }
    const ResultChannel channel(orders.token);
    prepareLastWords(*check, channel, orders.resultPath);
    // Without the validator's record a crash still ends the check, told by
    // its exception code alone.
    std::optional<SharedCrashRecord> crashRecord = SharedCrashRecord::open(crashRecordName(orders.token));
    CrashRecord* const record = crashRecord ? &crashRecord->record() : nullptr;
    ChildProcess::quietCrashes(record);
    const CheckResult result =
        runHere(*check, orders.libraryPath, orders.seed, record != nullptr ? &record->journal : nullptr);
    std::fflush(nullptr);
    ResultChannel::deliver(orders.resultPath, channel.frame(result));
    // Done: nothing of the library's runs on in an orderly exit.
    ChildProcess::endNow(0);
}

} // namespace zintrel::host
