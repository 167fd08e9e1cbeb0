#pragma once

#include <stdexcept>
#include <string>

namespace zintrel::host {

// A breach of the host contract seen by the host kit while it called the
// library: an exception that came out of a library function, or a record that
// names no function to call. Thrown to the code that made the host call.
class LibraryFault : public std::runtime_error {
public:
    explicit LibraryFault(const std::string& what) : std::runtime_error(what) {}
};

} // namespace zintrel::host
