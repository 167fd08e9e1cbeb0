#pragma once

#include <cstdint>
#include <string>

namespace zintrel::host {

// `k` as the reports count places: "1st", "2nd", "3rd", "4th", "11th",
// "12th", "13th", "21st".
std::string ordinalText(std::int64_t k);

} // namespace zintrel::host
