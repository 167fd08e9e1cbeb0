#pragma once

namespace zintrel::host {

// What the program's standard output is: a terminal, which gets a progress
// line while a check runs, and colour for the outcomes unless NO_COLOR is set
// (to anything but an empty text); or a pipe or a file, which get the plain
// report.
class Terminal {
public:
    // Whether standard output is a terminal that takes escape sequences. On
    // Windows a console, switched to UTF-8 and to escape sequences here; any
    // other handle (a file, a pipe, the null device) is none.
    static bool standardOutputIsTerminal() noexcept;
    // A terminal, and colour not declined through NO_COLOR.
    static bool colourWanted() noexcept;
};

} // namespace zintrel::host
