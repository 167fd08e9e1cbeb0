#include "host/cli/PlayCommand.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "host/EmulatedHost.h"
#include "host/kit/LibraryFault.h"
#include "host/ProtocolNames.h"
#include "host/kit/TextConversion.h"
#include "host/cli/TracePrinter.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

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
int usage(std::FILE* err, const char* problem) {
    std::fprintf(err, "zintrel-host: play: %s\n", problem);
    return 2;
}

} // namespace

int PlayCommand::run() {
    const int choices = (line.has("--position") ? 1 : 0) + (line.has("--select") ? 1 : 0) + (line.has("--sweep") ? 1 : 0);
    if (choices > 1) {
        return usage(err, "give one of --position, --select and --sweep");
    }
    std::optional<double> position;
    std::optional<std::int32_t> selection;
    std::optional<Sweep> sweep;
    if (const auto text = line.value("--position")) {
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
    const std::string list = line.value("--list").value_or(defaultList);
    const auto textCount = parseTextCount(line.value("--text-count").value_or("honest"));
    if (!textCount) {
        return usage(err, "--text-count needs honest, -1, 0, huge or unterminated");
    }

    EmulatedHost host(library);
    try {
        host.surveyDeclarations(0);
        std::fflush(out);
        if (line.has("--trace")) {
            host.setTrace(TracePrinter(out));
        }
        host.setReportBack(line.has("--report-back"));
        host.setTextCountAnswer(*textCount);
        std::fprintf(out, "list \"%s\"\n", list.c_str());
        void* gui = host.makeModule(0, static_cast<std::int32_t>(InstanceType::gui), 0);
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
            host.dispatch(gui, static_cast<std::int32_t>(GuiOpcode::guiPinChanged), pin);
        };
        if (position) {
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
