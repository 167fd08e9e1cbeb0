/*
 * Plays a GUI-side instance of a library's module: it sets a pin, tells the module about the
 * change and prints what the module writes in return. The list text is settled first, then the
 * module's declarations are surveyed and checked against the options, and only then is the
 * instance made, filled with the list and driven. The host's write log links these steps: a mark
 * taken before a dispatch picks out what the module wrote during it. Exit status 2 stands for a
 * request that cannot be carried out, 1 for a library that failed.
 */
#include "host/cli/PlayCommand.h"

#include "host/ReportText.h"
#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/EmulatedHost.h"
#include "host/cli/OptionText.h"
#include "host/cli/StaircasePlot.h"
#include "host/kit/LibraryFault.h"
#include "host/ProtocolNames.h"
#include "host/kit/TextConversion.h"
#include "host/cli/TracePrinter.h"

#include "abi/PinProperties.h"
#include "host/kit/DeclaredPin.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

// The single-change forms for position and selection, the sweep and missingShape all rely on these
// two indexes; --pin does not.
constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;

// What the module wrote during one pin change, values and texts in the order
// it wrote them, as a line of output.
std::string describeWrites(const EmulatedHost& host, std::size_t mark) {
    std::string text;
    for (const LogEntry& write : host.valueAndTextWritesSince(mark)) {
        if (!text.empty()) {
            text += "; ";
        }
        text += "pin " + std::to_string(write.index);
        if (write.request == codeNumber(GuiRequest::setText)) {
            text += " text \"" + write.text + "\"";
        } else {
            // The log keeps a pin's raw 32 bits, so the pin's kind decides how they read:
            // 1056964608 on a float pin is 0.5.
            text += " = " + (write.pinIsFloat ? describeFloat(std::bit_cast<float>(write.pinBits))
                                              : std::to_string(write.pinBits));
        }
    }
    return text.empty() ? "nothing" : text;
}

// The list text from a UTF-8 file: a byte order mark before it and one line
// end after it are the editor's, not the text's.
PlayCommand::ListText listFromFile(const std::string& file) {
    const std::string named = "--list-file: " + file;
    std::error_code error;
    // Opening a folder as a stream can succeed on Linux, so it is ruled out beforehand. The
    // error_code form does not throw: a missing file gives false here and is refused by the open
    // below.
    if (std::filesystem::is_directory(pathFromNarrow(file), error)) {
        return {{}, named + " is a folder, not a file of the list text"};
    }
    std::ifstream in(pathFromNarrow(file), std::ios::binary);
    if (!in) {
        return {{}, "--list-file: cannot read " + file};
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    // Only one line end goes, so a file ending in two keeps the first. A carriage return is
    // dropped only in front of a removed newline: "a,b\r\n" becomes "a,b", while "a,b\r" stays as
    // it is.
    if (text.ends_with("\n")) {
        text.pop_back();
        if (text.ends_with("\r")) {
            text.pop_back();
        }
    }
    // A byte that is not UTF-8 would reach the module as some other
    // character (an overlong C0 AC as a comma): it is refused, where it is.
    if (const std::size_t bad = firstInvalidUtf8Byte(content.str()); bad != std::string::npos) {
        // The check runs on the untrimmed content, so the offset reported is the one in the file,
        // with a byte order mark counted. Eight chars hold the four of 0xC0 and the terminator.
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(content.str()[bad]));
        return {{}, named + " is not UTF-8: byte " + std::to_string(bad) + " (" + byte + ") begins no character"};
    }
    return {std::move(text), {}};
}

// The shape the position, selection and sweep forms drive: a float GUI pin 0
// and a GUI pin 1 that shows the list. Empty when the module has it,
// otherwise what it has instead.
std::string missingShape(const std::vector<DeclaredPin>& declarations) {
    const DeclaredPin* position = nullptr;
    const DeclaredPin* list = nullptr;
    for (const DeclaredPin& pin : declarations) {
        // A pin that shares index 0 or 1 but lacks the GUI flag must not pass for the position or
        // the list.
        if ((pin.properties.flags & pinFlagGui) == 0) {
            continue;
        }
        if (pin.index == positionPin) {
            position = &pin;
        } else if (pin.index == listPin) {
            list = &pin;
        }
    }
    if (position == nullptr) {
        return "no GUI pin 0";
    }
    if (position->properties.datatype != HostPin::floatDatatype) {
        return "a GUI pin 0 of datatype " + std::to_string(position->properties.datatype);
    }
    if (list == nullptr) {
        return "no GUI pin 1";
    }
    // Any datatype other than float is accepted as the list pin, in line with showList, which
    // gives the list text to each pin that holds no float.
    if (list->properties.datatype == HostPin::floatDatatype) {
        return "a float GUI pin 1";
    }
    return "";
}

// The pointer leads into `declarations` and is valid only as long as that vector is left
// unchanged; null means no GUI pin has this index.
const DeclaredPin* declaredGuiPin(const std::vector<DeclaredPin>& declarations, std::int32_t index) {
    for (const DeclaredPin& pin : declarations) {
        if (pin.index == index && (pin.properties.flags & pinFlagGui) != 0) {
            return &pin;
        }
    }
    return nullptr;
}

} // namespace

int PlayCommand::run() {
    const ListText list = listText();
    // The list is settled before the host exists, so an unreadable file ends the command without a
    // call into the module.
    if (!list.refusal.empty()) {
        return refuse(list.refusal);
    }
    EmulatedHost host(library);
    try {
        // A LibraryFault thrown at any depth of the play ends up here and becomes exit status 1.
        return play(host, list.text);
    } catch (const LibraryFault& fault) {
        return libraryRefused(fault.what());
    }
}

PlayCommand::ListText PlayCommand::listText() const {
    if (options.listFile) {
        return listFromFile(*options.listFile);
    }
    return {options.list.value_or(PlayOptions::defaultList), {}};
}

int PlayCommand::play(EmulatedHost& host, const std::string& list) const {
    if (!host.surveyDeclarations(module())) {
        return libraryRefused("makeModule refused a processing-side instance of module " + std::to_string(module()));
    }
    // Planning needs the surveyed declarations, and it comes before the GUI instance is made, so a
    // refusal leaves no instance to end.
    const Plan planned = plan(host.declarations(module()));
    if (!planned.refusal.empty()) {
        return refuse(planned.refusal);
    }
    // Set up only after the survey, so the trace and the chosen answers apply to the GUI instance
    // and not to the survey's own calls.
    setUpHost(host);
    std::fprintf(out, "list \"%s\"\n", escapedText(list).c_str());
    void* gui = host.makeModule(module(), static_cast<std::int32_t>(InstanceType::gui), 0);
    if (gui == nullptr) {
        return libraryRefused("makeModule refused a GUI-side instance");
    }
    // The pins must show the list before a change is reported, since the module may ask for the
    // text while it handles the opcode.
    showList(host, gui, list);
    // The plan holds a value only when --pin was given. With none of the forms given, the last
    // branch runs the default sweep.
    if (planned.pinValue) {
        changePin(host, gui, *planned.pinValue);
    } else if (options.position) {
        movePosition(host, gui, *options.position);
    } else if (options.selection) {
        selectItem(host, gui, *options.selection);
    } else if (!sweepPosition(host, gui, options.sweep.value_or(PlayOptions::defaultSweep))) {
        // The sweep fails only after finding options.svg set, so reading it below is sound. The
        // instance is ended on this path as well.
        host.end(gui);
        return refuse("cannot write " + *options.svg);
    }
    host.end(gui);
    return 0;
}

PlayCommand::Plan PlayCommand::plan(const std::vector<DeclaredPin>& declarations) const {
    const std::string moduleName = "module " + std::to_string(module());
    if (options.pin) {
        const DeclaredPin* declared = declaredGuiPin(declarations, *options.pin);
        if (declared == nullptr) {
            return {std::nullopt, moduleName + " declares no GUI pin " + std::to_string(*options.pin)};
        }
        const std::int32_t datatype = declared->properties.datatype;
        // A missing --value becomes an empty text, which both number readers refuse, so it ends in
        // the message below.
        std::optional<PinValue> value = pinValueFrom(options.value.value_or(""), datatype);
        if (!value) {
            return {std::nullopt,
                    "--value needs " +
                        std::string(datatype == HostPin::floatDatatype ? "a number" : "a 32-bit integer") +
                        " for pin " + std::to_string(*options.pin) + " (datatype " + std::to_string(datatype) + ")"};
        }
        return {std::move(value), ""};
    }
    const std::string missing = missingShape(declarations);
    if (!missing.empty()) {
        return {std::nullopt, moduleName + " has " + missing +
                                  ": --position, --select and --sweep need a float GUI pin 0 and a list GUI"
                                  " pin 1 (--pin N --value V plays any pin)"};
    }
    // No value and no refusal: the module has the needed shape, and play picks the form from the
    // options.
    return {};
}

std::optional<PlayCommand::PinValue> PlayCommand::pinValueFrom(const std::string& text, std::int32_t datatype) {
    if (datatype == HostPin::floatDatatype) {
        const auto number = OptionText::numberFrom(text);
        if (!number) {
            return std::nullopt;
        }
        // The text shown is made from the narrowed float, so the report gives what the pin holds
        // rather than what was typed. For 0.5 the bits are 1056964608.
        const auto value = static_cast<float>(*number);
        return PinValue{std::bit_cast<std::int32_t>(value), describeFloat(value)};
    }
    const auto integer = OptionText::int32From(text);
    if (!integer) {
        return std::nullopt;
    }
    return PinValue{*integer, std::to_string(*integer)};
}

void PlayCommand::setUpHost(EmulatedHost& host) const {
    std::fflush(out);
    if (options.trace) {
        host.setTrace(TracePrinter(out));
    }
    host.setAnswers({.textCount = options.textCount, .reportBack = options.reportBack});
}

void PlayCommand::showList(EmulatedHost& host, void* gui, const std::string& list) const {
    // Every pin that holds no float shows the list.
    const std::u16string listText = wideFromNarrow(list);
    for (HostPin& pin : host.pins(gui)) {
        if (!pin.holdsFloat()) {
            pin.setText(listText);
        }
    }
}

void PlayCommand::changePin(EmulatedHost& host, void* gui, const PinValue& value) const {
    // Without such a pin on the instance the write is left out, but the change is still reported
    // to the module.
    if (HostPin* pin = host.pin(gui, *options.pin)) {
        pin->setBits(value.bits);
    }
    reportChange(host, gui, *options.pin,
                 "pin " + std::to_string(*options.pin) + " = " + value.shown + ", reported with opcode 7");
}

void PlayCommand::movePosition(EmulatedHost& host, void* gui, double position) const {
    const auto value = static_cast<float>(position);
    if (HostPin* pin = host.pin(gui, positionPin)) {
        pin->setFloat(value);
    }
    reportChange(host, gui, positionPin,
                 "position " + describeFloat(value) + ", reported with opcode 7 for pin " +
                     std::to_string(positionPin));
}

void PlayCommand::selectItem(EmulatedHost& host, void* gui, std::int32_t item) const {
    if (HostPin* pin = host.pin(gui, listPin)) {
        // The item goes in as given, without a comparison with the length of the list, so -1 or a
        // number past the end reaches the module too.
        pin->setInt(item);
    }
    reportChange(host, gui, listPin,
                 "selected item " + std::to_string(item) + ", reported with opcode 7 for pin " +
                     std::to_string(listPin));
}

void PlayCommand::reportChange(EmulatedHost& host, void* gui, std::int32_t pin, const std::string& change) const {
    // The mark must precede the dispatch, or the writes made during it would be missed. The change
    // is printed first so that trace lines follow the change that caused them.
    const std::size_t before = host.mark();
    std::fprintf(out, "%s\n", change.c_str());
    host.dispatch(gui, codeNumber(GuiOpcode::guiPinChanged), pin);
    std::fprintf(out, "module wrote %s\n", escapedText(describeWrites(host, before)).c_str());
}

bool PlayCommand::sweepPosition(EmulatedHost& host, void* gui, const Sweep& sweep) const {
    StaircasePlot plot;
    std::fprintf(out, "%-40s  %s\n", "position", "selected item");
    // The small addend makes up for division that lands just under a whole number: 0.3 / 0.1 gives
    // 2.9999999999999996, which would lose the row at 0.3. The default sweep has 1 / 0.125 = 8
    // steps and so 9 rows. When TO lies a step or more below FROM, the count is 0 or less and only
    // the heading is printed.
    const long rows = static_cast<long>(std::floor((sweep.to - sweep.from) / sweep.step + 1e-9)) + 1;
    for (long row = 0; row < rows; ++row) {
        // Each position from the start, not by adding steps up, so that
        // rounding does not build up along the table.
        const auto value = static_cast<float>(sweep.from + static_cast<double>(row) * sweep.step);
        if (HostPin* pin = host.pin(gui, positionPin)) {
            pin->setFloat(value);
        }
        // A fresh mark for each row keeps the writes of earlier rows out of this one.
        const std::size_t before = host.mark();
        host.dispatch(gui, codeNumber(GuiOpcode::guiPinChanged), positionPin);
        // The list pin keeps its item from row to row, so its value alone cannot tell whether the
        // module answered this position.
        const bool wrote = !host.writesSince(before).empty();
        const HostPin* list = host.pin(gui, listPin);
        std::fprintf(out, "%-40s  %s\n", describeFloat(value).c_str(),
                     wrote && list != nullptr ? std::to_string(list->intValue()).c_str() : "(nothing written)");
        // A row without an answer goes to the plot with an empty item, not with the previous one.
        plot.addRow({value, wrote && list != nullptr ? std::optional(list->intValue()) : std::nullopt});
    }
    if (!options.svg) {
        return true;
    }
    std::ofstream file(*options.svg, std::ios::binary);
    file << plot.svg();
    // A failed open leaves the stream in a failed state, and a full disk may show only when the
    // buffer is written out, so the result is taken after the flush.
    return static_cast<bool>(file.flush());
}

int PlayCommand::refuse(const std::string& problem) const {
    std::fprintf(err, "zintrel-host: play: %s\n", escapedText(problem).c_str());
    return 2;
}

int PlayCommand::libraryRefused(const std::string& what) const {
    // Names the library's path where refuse names the command, so the reader can tell which side
    // failed.
    std::fprintf(err, "zintrel-host: %s: %s\n", escapedText(library.path()).c_str(), escapedText(what).c_str());
    return 1;
}

} // namespace zintrel::host
