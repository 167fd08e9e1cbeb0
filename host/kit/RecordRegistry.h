#pragma once

#include <cstddef>

namespace zintrel::host {

class KitHost;

// The request function the library calls carries no context of the host's:
// only the requesting record. So the records every KitHost of a thread handed
// out are kept here, live and recently ended, with the host that owns each,
// together with the host whose call into the library is running (the one a
// request from a record nobody handed out belongs to). One registry per
// thread: the host calls a library from one thread at a time.
//
// Looking a record up, and ending one, allocates nothing; adding one only
// when more records are live than were reserved.
class RecordRegistry {
public:
    struct Found {
        KitHost* host = nullptr; // null: no host of this thread handed the record out
        bool live = false;       // false: the record's instance has ended
    };

    // Ended records remembered, the oldest forgotten first.
    static constexpr std::size_t endedRecordsKept = 64;

    static void reserve(std::size_t liveRecords);
    static void add(const void* record, KitHost& host);
    static void ended(const void* record) noexcept;
    static void forget(const KitHost& host) noexcept;
    static Found find(const void* record) noexcept;

    // The innermost host that is calling into a library, or null.
    static KitHost* callingHost() noexcept;
    // Makes `host` the calling host; answers the one it replaces.
    static KitHost* setCallingHost(KitHost* host) noexcept;
};

} // namespace zintrel::host
