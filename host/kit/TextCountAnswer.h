#pragma once

namespace zintrel::host {

// How the host answers the first GUI request 17 of a pin, the wide text's
// length in 16-bit characters.
enum class TextCountAnswer {
    honest,       // the text's length, with its zero when the host writes one
    negative,     // -1
    zero,         // 0
    huge,         // 0x7FFFFFFF
    unterminated, // the text's length without its zero; the second answer writes no zero
    fixed,        // the count the host was given (HostAnswers::fixedTextCount)
};

} // namespace zintrel::host
