/*
 * Finds the host behind a record by asking the instances of each candidate host, using state kept
 * per thread: a linked list of listings, the calling host and the journal. A listing links itself
 * in when constructed and out when destroyed. Each setter returns the value it replaced, so a
 * caller can put it back after a nested call.
 */
#include "host/kit/RecordRegistry.h"

#include "host/kit/HostInstances.h"

namespace zintrel::host {

namespace {

struct Registry {
    RecordRegistry::Listing* first = nullptr;
    const RecordRegistry::Listing* calling = nullptr;
    ContractJournal* journal = nullptr;
};

Registry& registry() noexcept {
    // Each thread gets its own copy, so the functions here take no lock.
    thread_local Registry hosts;
    return hosts;
}

} // namespace

RecordRegistry::Listing::Listing(KitHost& host, HostInstances& instances) noexcept
    : host(host), instances(instances), next(registry().first) {
    registry().first = this;
}

RecordRegistry::Listing::~Listing() {
    Registry& hosts = registry();
    // Walks the links rather than the nodes: the first listing and a middle one are unlinked by
    // the same assignment, and listings may end in any order.
    for (Listing** link = &hosts.first; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    // Otherwise this thread's calling pointer would dangle.
    if (hosts.calling == this) {
        hosts.calling = nullptr;
    }
}

RecordRegistry::Found RecordRegistry::find(const void* record) noexcept {
    Registry& hosts = registry();
    if (hosts.calling != nullptr) {
        if (HostInstance* live = hosts.calling->instances.find(record)) {
            return Found{&hosts.calling->host, live};
        }
    }
    // Live matches on every host come before ended ones: if one host remembers an ended record at
    // an address where another has a live one, the live one wins.
    for (Listing* listed = hosts.first; listed != nullptr; listed = listed->next) {
        if (HostInstance* live = listed->instances.find(record)) {
            return Found{&listed->host, live};
        }
    }
    if (hosts.calling != nullptr && hosts.calling->instances.ended(record)) {
        return Found{&hosts.calling->host, nullptr};
    }
    for (Listing* listed = hosts.first; listed != nullptr; listed = listed->next) {
        if (listed->instances.ended(record)) {
            return Found{&listed->host, nullptr};
        }
    }
    return Found{};
}

KitHost* RecordRegistry::callingHost() noexcept {
    const Listing* const calling = registry().calling;
    return calling != nullptr ? &calling->host : nullptr;
}

const RecordRegistry::Listing* RecordRegistry::setCallingHost(const Listing* host) noexcept {
    const Listing* const previous = registry().calling;
    registry().calling = host;
    return previous;
}

ContractJournal* RecordRegistry::journal() noexcept { return registry().journal; }

ContractJournal* RecordRegistry::setJournal(ContractJournal* journal) noexcept {
    ContractJournal* const previous = registry().journal;
    registry().journal = journal;
    return previous;
}

} // namespace zintrel::host
