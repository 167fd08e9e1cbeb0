#pragma once

namespace zintrel::host {

// Which side an instance, and its record, belongs to.
enum class Side { processing, gui, unknown };

} // namespace zintrel::host
