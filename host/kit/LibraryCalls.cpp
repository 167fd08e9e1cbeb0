#include "host/kit/LibraryCalls.h"

#include "host/kit/LibraryFault.h"

namespace zintrel::host {

void LibraryCalls::noteFault(const CallInFlight& site, const char* what) noexcept {
    if (fault || faultWithoutWords) {
        return;
    }
    try {
        std::string where;
        switch (site.call) {
        case HostCallKind::getModuleProperties: where = "getModuleProperties"; break;
        case HostCallKind::makeModule: where = "makeModule"; break;
        case HostCallKind::dispatcher:
            where =
                std::string("the ") + sideName(site.side) + " dispatcher (opcode " + std::to_string(site.opcode) + ")";
            break;
        case HostCallKind::eventEntry: where = "the event entry"; break;
        case HostCallKind::none: where = "a library function"; break;
        }
        fault = where + " let an exception out" + (what != nullptr ? std::string(": ") + what : std::string());
    } catch (...) {
        faultWithoutWords = true;
    }
}

void LibraryCalls::noteConduct(const CallInFlight& site, const CallConduct& conduct) noexcept {
    if (ContractJournal* journal = RecordRegistry::journal()) {
        journal->note(ContractFault{.kind = ContractFaultKind::callingConvention, .conduct = conduct, .call = site});
    }
}

void LibraryCalls::throwFault() {
    if (faultWithoutWords) {
        faultWithoutWords = false;
        throw LibraryFault("a library function let an exception out");
    }
    const std::string message = std::move(*fault);
    fault.reset();
    throw LibraryFault(message);
}

} // namespace zintrel::host
