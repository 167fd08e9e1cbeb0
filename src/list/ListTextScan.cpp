#include "list/ListTextScan.h"

#include "list/PlainTextScan.h"
#include "list/Sse2TextScan.h"

namespace zintrel {

namespace {

// The pass this build runs: the vector one where the compiler targets SSE2,
// as both of the library's targets do.
#if ZINTREL_LIST_SCAN_SSE2
using BuildScan = Sse2TextScan;
#else
using BuildScan = PlainTextScan;
#endif

} // namespace

ListTextScan ListTextScan::upToZero(const char16_t* characters, std::size_t room) noexcept {
    return BuildScan::upToZero(characters, room);
}

ListTextScan ListTextScan::whole(std::u16string_view text) noexcept {
    return BuildScan::whole(text.data(), text.size());
}

} // namespace zintrel
