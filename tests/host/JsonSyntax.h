#pragma once

#include <string>

namespace zintrel::test {

// Whether `text` is exactly one JSON value (RFC 8259), with nothing but white
// space around it. `where` names the first offending offset when it is not.
bool isJson(const std::string& text, std::string& where);

} // namespace zintrel::test
