#pragma once

#include "host/kit/CallInFlight.h"
#include "host/kit/ImageSpan.h"

#include <cstdint>
#include <type_traits>

namespace zintrel::host {

// What a thread's journal holds in plain words, for readers that may not
// allocate or may not even run in this process: a crash handler, and the
// validator reading a dead or hung child's memory. Every field is written
// with ordinary stores before the next call into the library, which is all a
// handler on the same thread, or a reader once the process has stopped, needs.
struct JournalWords {
    CallInFlight call;
    // The library a host of the thread loaded last, and whether a load is
    // under way (the library's initialisers run then, before any call).
    ImageSpan image;
    std::uint32_t loading = 0;
};
static_assert(std::is_trivially_copyable_v<JournalWords>, "a crash handler and another process copy it as bytes");

} // namespace zintrel::host
