#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zintrel::host {

// A report's JSON document as one line. Texts come from the library under
// test and from paths, which need not be UTF-8: a byte that is not is
// replaced (U+FFFD), so the document stays JSON and the report is not lost.
inline std::string jsonText(const nlohmann::ordered_json& document) {
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace zintrel::host
