/*
 * Counts contract faults and keeps the first; a Recording puts the outer journal back when it
 * ends, so nested recordings must end in reverse order.
 */
#include "host/kit/ContractJournal.h"

#include "host/kit/RecordRegistry.h"

namespace zintrel::host {

ContractJournal::Recording::Recording(ContractJournal& journal) noexcept
    : outer(RecordRegistry::setJournal(&journal)) {}

ContractJournal::Recording::~Recording() { RecordRegistry::setJournal(outer); }

ContractJournal* ContractJournal::installed() noexcept { return RecordRegistry::journal(); }

void ContractJournal::note(const ContractFault& fault) noexcept {
    if (!first) {
        first = fault;
    }
    ++faults;
}

} // namespace zintrel::host
