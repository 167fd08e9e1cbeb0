#pragma once

#include "host/cli/CommonOptions.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/TextCountAnswer.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

class EmulatedHost;
struct DeclaredPin;

// --sweep FROM:TO:STEP: the positions from FROM to TO by STEP, a positive
// step and at most 100000 rows.
struct Sweep {
    double from;
    double to;
    double step;
};

// What `play` is told, as CommandLine read it. At most one of pin, position,
// selection and sweep is given (none: the default sweep); pin and value come
// together, and list and listFile do not.
struct PlayOptions {
    static constexpr const char* defaultList = "one,two,three,four";
    static constexpr Sweep defaultSweep{0.0, 1.0, 0.125};

    CommonOptions common;
    // --pin N --value V: the GUI pin to change, of any datatype. The value
    // stays as typed: it is read by the datatype the module declares the pin
    // with, once the module has declared it.
    std::optional<std::int32_t> pin;
    std::optional<std::string> value;
    // --position P: the value of GUI pin 0, a float pin.
    std::optional<double> position;
    // --select I: the item of GUI pin 1, an integer pin whose text is a list.
    std::optional<std::int32_t> selection;
    std::optional<Sweep> sweep;
    // --svg FILE: the sweep also drawn as an SVG image in FILE (StaircasePlot).
    std::optional<std::string> svg;
    // --list TEXT, or --list-file FILE (read when the command runs): the list
    // text every non-float pin shows; defaultList when neither is given.
    std::optional<std::string> list;
    std::optional<std::string> listFile;
    // --text-count MODE: how the host answers request 17.
    TextCountAnswer textCount = TextCountAnswer::honest;
    // --report-back: each pin the module writes is reported back to it at once.
    bool reportBack = false;
    // --trace: every host call and request, one decoded line each.
    bool trace = false;
};

// `zintrel-host PATH play`: a GUI-side instance whose pins the host holds, one
// of them changed and reported with opcode 7; the command prints what the
// module wrote back. A pin of any datatype, the position or the selection
// changes once; a sweep moves the position step by step and prints a table of
// position and selected item. `zintrel-host play --help` explains each option.
class PlayCommand {
public:
    // The command prints its report to `out` and its complaints to `err`.
    PlayCommand(const LoadedLibrary& library, const PlayOptions& options, std::FILE* out = stdout,
                std::FILE* err = stderr) noexcept
        : library(library), options(options), out(out), err(err) {}
    int run();

    // A list text, or why there is none.
    struct ListText {
        std::string text;
        std::string refusal; // empty when `text` is the list
    };

private:
    // The value --value gives a pin, as the pin holds it and as the report
    // shows it.
    struct PinValue {
        std::int32_t bits;
        std::string shown;
    };
    // What the module's declarations allow of the command: the value --pin
    // writes, when it is given, or why the module cannot be played as asked.
    struct Plan {
        std::optional<PinValue> pinValue;
        std::string refusal;
    };

    std::int32_t module() const noexcept { return options.common.module.value_or(0); }
    // The list text: --list, --list-file's text or defaultList; or why the
    // file gives none (it cannot be read, is a folder, or is not UTF-8).
    ListText listText() const;
    int play(EmulatedHost& host, const std::string& list) const;
    Plan plan(const std::vector<DeclaredPin>& declarations) const;
    // `--value` read by the datatype of the pin it goes to; nothing when the
    // text is not of the pin's kind.
    static std::optional<PinValue> pinValueFrom(const std::string& text, std::int32_t datatype);
    void setUpHost(EmulatedHost& host) const;
    void showList(EmulatedHost& host, void* gui, const std::string& list) const;
    // The forms of play, each pin change reported with opcode 7.
    void changePin(EmulatedHost& host, void* gui, const PinValue& value) const;
    void movePosition(EmulatedHost& host, void* gui, double position) const;
    void selectItem(EmulatedHost& host, void* gui, std::int32_t item) const;
    // False when --svg's file cannot be written.
    bool sweepPosition(EmulatedHost& host, void* gui, const Sweep& sweep) const;
    // Reports `pin` changed and prints what the module wrote meanwhile.
    void reportChange(EmulatedHost& host, void* gui, std::int32_t pin, const std::string& change) const;
    // A value the command cannot use: one line, and exit status 2.
    int refuse(const std::string& problem) const;
    // The library would not do what the host asked: one line, and exit status 1.
    int libraryRefused(const std::string& what) const;

    const LoadedLibrary& library;
    const PlayOptions& options;
    std::FILE* out;
    std::FILE* err;
};

} // namespace zintrel::host
