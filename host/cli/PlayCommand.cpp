#include "host/cli/PlayCommand.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/EmulatedHost.h"
#include "host/kit/LibraryFault.h"
#include "host/ProtocolNames.h"
#include "host/kit/TextConversion.h"
#include "host/cli/TracePrinter.h"

#include "abi/PinProperties.h"
#include "host/kit/DeclaredPin.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

constexpr std::int32_t positionPin = 0;
constexpr std::int32_t listPin = 1;
constexpr long longestSweep = 100000;

struct Sweep {
    double from;
    double to;
    double step;
};

std::optional<Sweep> parseSweep(const std::string& text) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    const auto from = CommandLine::numberFrom(text.substr(0, first));
    const auto to = CommandLine::numberFrom(text.substr(first + 1, second - first - 1));
    const auto step = CommandLine::numberFrom(text.substr(second + 1));
    if (!from || !to || !step || !std::isfinite(*from) || !std::isfinite(*to) || !(*step > 0.0) ||
        (*to - *from) / *step > static_cast<double>(longestSweep)) {
        return std::nullopt;
    }
    return Sweep{*from, *to, *step};
}

// What the module wrote during one pin change, as a line of output.
std::string describeWrites(const EmulatedHost& host, std::size_t mark) {
    std::string text;
    for (const LogEntry& write : host.writesSince(mark)) {
        if (!text.empty()) {
            text += "; ";
        }
        text += "pin " + std::to_string(write.index) + " = " +
                (write.pinIsFloat ? describeFloat(std::bit_cast<float>(write.pinBits)) : std::to_string(write.pinBits));
    }
    return text.empty() ? "nothing" : text;
}

std::optional<TextCountAnswer> parseTextCount(const std::string& text) {
    const struct {
        const char* name;
        TextCountAnswer answer;
    } answers[] = {{"honest", TextCountAnswer::honest},
                   {"-1", TextCountAnswer::negative},
                   {"0", TextCountAnswer::zero},
                   {"huge", TextCountAnswer::huge},
                   {"unterminated", TextCountAnswer::unterminated}};
    for (const auto& answer : answers) {
        if (text == answer.name) {
            return answer.answer;
        }
    }
    return std::nullopt;
}

// A value the command cannot use: one line, and exit status 2.
int usage(std::FILE* err, const std::string& problem) {
    std::fprintf(err, "zintrel-host: play: %s\n", problem.c_str());
    return 2;
}

// The list text from a UTF-8 file: a byte order mark before it and one line
// end after it are the editor's, not the text's.
std::optional<std::string> listFromFile(const std::string& file) {
    std::ifstream in(pathFromNarrow(file), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    if (text.ends_with("\n")) {
        text.pop_back();
        if (text.ends_with("\r")) {
            text.pop_back();
        }
    }
    return text;
}

// The shape the position, selection and sweep forms drive: a float GUI pin 0
// and a GUI pin 1 that shows the list. Empty when the module has it,
// otherwise what it has instead.
std::string missingShape(const std::vector<DeclaredPin>& declarations) {
    const DeclaredPin* position = nullptr;
    const DeclaredPin* list = nullptr;
    for (const DeclaredPin& pin : declarations) {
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
    if (list->properties.datatype == HostPin::floatDatatype) {
        return "a float GUI pin 1";
    }
    return "";
}

// `--value` read by the datatype of the pin it goes to: the 32 bits the pin
// holds, and the value as the report shows it; nothing when the text is not
// of the pin's kind.
struct PinValue {
    std::int32_t bits;
    std::string shown;
};

std::optional<PinValue> pinValueFrom(const std::string& text, std::int32_t datatype) {
    if (datatype == HostPin::floatDatatype) {
        const auto number = CommandLine::numberFrom(text);
        if (!number) {
            return std::nullopt;
        }
        const auto value = static_cast<float>(*number);
        return PinValue{std::bit_cast<std::int32_t>(value), describeFloat(value)};
    }
    const auto integer = CommandLine::int32From(text);
    if (!integer) {
        return std::nullopt;
    }
    return PinValue{*integer, std::to_string(*integer)};
}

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
    const int choices = (line.has("--pin") ? 1 : 0) + (line.has("--position") ? 1 : 0) +
                        (line.has("--select") ? 1 : 0) + (line.has("--sweep") ? 1 : 0);
    if (choices > 1) {
        return usage(err, "give one of --pin, --position, --select and --sweep");
    }
    if (line.has("--pin") != line.has("--value")) {
        return usage(err, "--pin and --value go together");
    }
    std::int32_t module = 0;
    if (const auto text = line.value("--module")) {
        const auto index = CommandLine::moduleIndexFrom(*text);
        if (!index) {
            return usage(err, "--module needs a module index, 0 or more");
        }
        module = *index;
    }
    std::optional<std::int32_t> pinIndex;
    std::optional<double> position;
    std::optional<std::int32_t> selection;
    std::optional<Sweep> sweep;
    if (const auto text = line.value("--pin")) {
        if (!(pinIndex = CommandLine::int32From(*text))) {
            return usage(err, "--pin needs a 32-bit integer");
        }
    } else if (const auto text = line.value("--position")) {
        if (!(position = CommandLine::numberFrom(*text))) {
            return usage(err, "--position needs a number");
        }
    } else if (const auto text = line.value("--select")) {
        if (!(selection = CommandLine::int32From(*text))) {
            return usage(err, "--select needs a 32-bit integer");
        }
    } else {
        sweep = parseSweep(line.value("--sweep").value_or("0:1:0.125"));
        if (!sweep) {
            return usage(err, "--sweep needs FROM:TO:STEP with a positive step and at most 100000 rows");
        }
    }
    if (line.has("--list") && line.has("--list-file")) {
        return usage(err, "give one of --list and --list-file");
    }
    std::string list = line.value("--list").value_or(defaultList);
    if (const auto file = line.value("--list-file")) {
        const auto text = listFromFile(*file);
        if (!text) {
            return usage(err, "--list-file: cannot read " + *file);
        }
        list = *text;
    }
    const auto textCount = parseTextCount(line.value("--text-count").value_or("honest"));
    if (!textCount) {
        return usage(err, "--text-count needs honest, -1, 0, huge or unterminated");
    }

    EmulatedHost host(library);
    try {
        if (!host.surveyDeclarations(module)) {
            std::fprintf(err, "zintrel-host: %s: makeModule refused a processing-side instance of module %d\n",
                         library.path().c_str(), module);
            return 1;
        }
        std::optional<PinValue> pinValue;
        if (pinIndex) {
            const DeclaredPin* declared = declaredGuiPin(host.declarations(module), *pinIndex);
            if (declared == nullptr) {
                return usage(err, "module " + std::to_string(module) + " declares no GUI pin " +
                                      std::to_string(*pinIndex));
            }
            const std::int32_t datatype = declared->properties.datatype;
            if (!(pinValue = pinValueFrom(line.value("--value").value_or(""), datatype))) {
                return usage(err, "--value needs " +
                                      std::string(datatype == HostPin::floatDatatype ? "a number" : "a 32-bit integer") +
                                      " for pin " + std::to_string(*pinIndex) + " (datatype " +
                                      std::to_string(datatype) + ")");
            }
        } else {
            const std::string missing = missingShape(host.declarations(module));
            if (!missing.empty()) {
                return usage(err, "module " + std::to_string(module) + " has " + missing +
                                      ": --position, --select and --sweep need a float GUI pin 0 and a list GUI"
                                      " pin 1 (--pin N --value V plays any pin)");
            }
        }
        std::fflush(out);
        if (line.has("--trace")) {
            host.setTrace(TracePrinter(out));
        }
        host.setAnswers({.textCount = *textCount, .reportBack = line.has("--report-back")});
        std::fprintf(out, "list \"%s\"\n", list.c_str());
        void* gui = host.makeModule(module, static_cast<std::int32_t>(InstanceType::gui), 0);
        if (gui == nullptr) {
            std::fprintf(err, "zintrel-host: %s: makeModule refused a GUI-side instance\n", library.path().c_str());
            return 1;
        }
        // Every pin that holds no float shows the list.
        const std::u16string listText = wideFromNarrow(list);
        for (HostPin& pin : host.pins(gui)) {
            if (!pin.holdsFloat()) {
                pin.setText(listText);
            }
        }
        const auto setPosition = [&](float value) {
            if (HostPin* pin = host.pin(gui, positionPin)) {
                pin->setFloat(value);
            }
        };
        const auto changed = [&](std::int32_t pin) {
            host.dispatch(gui, codeNumber(GuiOpcode::guiPinChanged), pin);
        };
        if (pinIndex) {
            if (HostPin* pin = host.pin(gui, *pinIndex)) {
                pin->setBits(pinValue->bits);
            }
            const std::size_t before = host.mark();
            std::fprintf(out, "pin %d = %s, reported with opcode 7\n", *pinIndex, pinValue->shown.c_str());
            changed(*pinIndex);
            std::fprintf(out, "module wrote %s\n", describeWrites(host, before).c_str());
        } else if (position) {
            const auto value = static_cast<float>(*position);
            setPosition(value);
            const std::size_t before = host.mark();
            std::fprintf(out, "position %s, reported with opcode 7 for pin %d\n", describeFloat(value).c_str(), positionPin);
            changed(positionPin);
            std::fprintf(out, "module wrote %s\n", describeWrites(host, before).c_str());
        } else if (selection) {
            if (HostPin* pin = host.pin(gui, listPin)) {
                pin->setInt(*selection);
            }
            const std::size_t before = host.mark();
            std::fprintf(out, "selected item %d, reported with opcode 7 for pin %d\n", *selection, listPin);
            changed(listPin);
            std::fprintf(out, "module wrote %s\n", describeWrites(host, before).c_str());
        } else {
            std::fprintf(out, "%-40s  %s\n", "position", "selected item");
            const long rows = static_cast<long>(std::floor((sweep->to - sweep->from) / sweep->step + 1e-9)) + 1;
            for (long row = 0; row < rows; ++row) {
                // Each position from the start, not by adding steps up, so
                // that rounding does not build up along the table.
                const auto value = static_cast<float>(sweep->from + static_cast<double>(row) * sweep->step);
                setPosition(value);
                const std::size_t before = host.mark();
                changed(positionPin);
                const bool wrote = !host.writesSince(before).empty();
                std::fprintf(out, "%-40s  %s\n", describeFloat(value).c_str(),
                            wrote && host.pin(gui, listPin) != nullptr ? std::to_string(host.pin(gui, listPin)->intValue()).c_str() : "(nothing written)");
            }
        }
        host.end(gui);
    } catch (const LibraryFault& fault) {
        std::fprintf(err, "zintrel-host: %s: %s\n", library.path().c_str(), fault.what());
        return 1;
    }
    return 0;
}

} // namespace zintrel::host
