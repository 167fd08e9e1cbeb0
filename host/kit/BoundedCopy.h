#pragma once

#include <cstddef>
#include <string>

namespace zintrel::host {

// The text at `text`, read no further than `limit` bytes, so that a text from
// the library without its zero cannot run the host off its memory;
// `terminated` tells whether a zero came within them. Null reads as empty and
// not terminated.
std::string boundedCopy(const char* text, std::size_t limit, bool& terminated);

} // namespace zintrel::host
