/*
 * Traces a record back to its host through per-thread state: an intrusive list of hosts, the host
 * now calling, and the journal. The list holds bare pointers, so a host must be unlisted before it
 * is destroyed. Both setters return the previous value, which lets a nested caller put it back
 * afterwards.
 */
#include "host/kit/RecordRegistry.h"

#include "host/kit/KitHost.h"

namespace zintrel::host {

namespace {

struct Registry {
    KitHost* first = nullptr;
    KitHost* calling = nullptr;
    ContractJournal* journal = nullptr;
};

Registry& registry() noexcept {
    thread_local Registry hosts;
    return hosts;
}

} // namespace

void RecordRegistry::enlist(KitHost& host) noexcept {
    host.nextHost = registry().first;
    registry().first = &host;
}

void RecordRegistry::unlist(KitHost& host) noexcept {
    Registry& hosts = registry();
    // Here link is the address of the pointer that leads to the current host, so removing the
    // first host and removing a later one are the same assignment.
    for (KitHost** link = &hosts.first; *link != nullptr; link = &(*link)->nextHost) {
        if (*link == &host) {
            *link = host.nextHost;
            break;
        }
    }
    // Without this, find would go on to dereference a host that has left.
    if (hosts.calling == &host) {
        hosts.calling = nullptr;
    }
}

RecordRegistry::Found RecordRegistry::find(const void* record) noexcept {
    Registry& hosts = registry();
    if (hosts.calling != nullptr) {
        if (HostInstance* live = hosts.calling->findInstance(record)) {
            return Found{hosts.calling, live};
        }
    }
    for (KitHost* host = hosts.first; host != nullptr; host = host->nextHost) {
        if (HostInstance* live = host->findInstance(record)) {
            return Found{host, live};
        }
    }
    // Ended records are consulted only after every live one: an address that one host has retired
    // may be live again in another, and the live instance must win.
    if (hosts.calling != nullptr && hosts.calling->ended(record)) {
        return Found{hosts.calling, nullptr};
    }
    for (KitHost* host = hosts.first; host != nullptr; host = host->nextHost) {
        if (host->ended(record)) {
            return Found{host, nullptr};
        }
    }
    return Found{};
}

KitHost* RecordRegistry::callingHost() noexcept { return registry().calling; }

KitHost* RecordRegistry::setCallingHost(KitHost* host) noexcept {
    KitHost* const previous = registry().calling;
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
