#pragma once

namespace zintrel::host {

class ContractJournal;
class HostInstances;
class KitHost;
struct HostInstance;

// The request function the library calls carries no context of the host's:
// only the requesting record. So the KitHosts of a thread are listed here, to
// find the one that handed out a record (live or recently ended), together
// with the host whose call into the library is running on this thread (the
// one a request from a record nobody handed out belongs to). A host is listed
// on the thread that made it, and is searched first wherever its call runs:
// a host may call its instances from another thread than its own, one thread
// at a time, and their requests find it there. Hosts on different threads
// never meet here. The list is linked through the hosts' listings, so it
// never allocates.
class RecordRegistry {
public:
    // A host's place on the list of the thread that makes it, for as long as
    // the listing lives: the host and the instances it holds.
    class Listing {
    public:
        Listing(KitHost& host, HostInstances& instances) noexcept;
        ~Listing();
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

    private:
        friend class RecordRegistry;
        KitHost& host;
        HostInstances& instances;
        Listing* next = nullptr;
    };

    struct Found {
        KitHost* host = nullptr;          // null: no host of this thread handed the record out
        HostInstance* instance = nullptr; // the live instance behind the record; null once it ended
    };

    static Found find(const void* record) noexcept;

    // The innermost host that is calling into a library, or null.
    static KitHost* callingHost() noexcept;
    // Makes the listed host the calling host (null: none); answers the one it replaces.
    static const Listing* setCallingHost(const Listing* host) noexcept;

    // The journal the thread's hosts record into (ContractJournal::Recording), or null.
    static ContractJournal* journal() noexcept;
    // Installs `journal`; answers the one it replaces.
    static ContractJournal* setJournal(ContractJournal* journal) noexcept;
};

} // namespace zintrel::host
