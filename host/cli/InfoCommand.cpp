#include "host/cli/InfoCommand.h"

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/EmulatedHost.h"
#include "host/validator/JsonText.h"
#include "host/kit/BoundedCopy.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/LibraryFault.h"
#include "host/ProtocolNames.h"
#include "host/ReportText.h"
#include "host/cli/TracePrinter.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

constexpr float sampleRate = 44100.0f;
constexpr std::int32_t blockSize = 1024;

struct ModuleDescription {
    std::string id;
    std::string name;
    std::string about;
    std::int32_t flags = 0;
    std::int32_t version = 0;
};

// The answers to open and to ending are kept as the module gave them and are not judged.
struct InfoReport {
    std::int32_t moduleIndex = 0;
    ModuleDescription module;
    std::vector<DeclaredPin> pins;
    std::int32_t hostPinCount = 0;
    std::int32_t openAnswer = 0;
    std::vector<LogEntry> openRequests;
    std::int32_t processingEnded = 0;
    std::int32_t guiEnded = 0;
};

std::string copyText(const char* text) { return text == nullptr ? "(null)" : moduleText(text).text; }

std::string requestLine(const LogEntry& request) {
    return "request " + std::to_string(request.request) + " " + processingRequestName(request.request) + "  index " +
           std::to_string(request.index) + " value " + std::to_string(request.value) + " => " +
           std::to_string(request.answer);
}

void printText(std::FILE* out, const InfoReport& report, const std::string& path) {
    std::fprintf(out, "library  %s\n", escapedText(path).c_str());
    std::fprintf(out, "module %d\n", report.moduleIndex);
    std::fprintf(out, "  id       %s\n", escapedText(report.module.id).c_str());
    std::fprintf(out, "  name     %s\n", escapedText(report.module.name).c_str());
    std::fprintf(out, "  flags    0x%X\n", static_cast<unsigned>(report.module.flags));
    std::fprintf(out, "  version  %d\n", report.module.version);
    std::fprintf(out, "  about\n");
    std::size_t begin = 0;
    const std::string& about = report.module.about;
    while (true) {
        const std::size_t end = about.find('\n', begin);
        std::fprintf(out, "    | %s\n", escapedText(about.substr(begin, end - begin)).c_str());
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    std::fprintf(out, "processing-side instance (sample rate %g, block size %d)\n", static_cast<double>(sampleRate),
                 blockSize);
    if (report.pins.empty()) {
        std::fprintf(out, "  pins: the module declares none\n");
    } else {
        std::fprintf(out, "  pins (opcode 6)\n");
        std::fprintf(out, "    %-5s  %-24s  %-9s  %-8s  %s\n", "index", "name", "direction", "datatype", "flags");
        for (const DeclaredPin& pin : report.pins) {
            std::fprintf(out, "    %-5d  %-24s  %-9d  %-8d  %s\n", pin.index, escapedText(pin.name).c_str(),
                         pin.properties.direction, pin.properties.datatype, pinFlagNames(pin.properties.flags).c_str());
        }
    }
    std::fprintf(out, "  open (opcode 0, host pin count %d) answered %d and sent %zu request%s\n", report.hostPinCount,
                 report.openAnswer, report.openRequests.size(), report.openRequests.size() == 1 ? "" : "s");
    for (const LogEntry& request : report.openRequests) {
        std::fprintf(out, "    %s\n", requestLine(request).c_str());
    }
    std::fprintf(out, "  ended (opcode 1 answered %d)\n", report.processingEnded);
    std::fprintf(out, "GUI-side instance created and ended (opcode 1 answered %d)\n", report.guiEnded);
    std::fprintf(out, "instances: processing-side and GUI-side created and ended\n");
}

void printJson(std::FILE* out, const InfoReport& report, const std::string& path) {
    // Made an array from the start, so that a module without pins gives [] and not null; the
    // requests below are treated alike.
    nlohmann::ordered_json pins = nlohmann::ordered_json::array();
    for (const DeclaredPin& pin : report.pins) {
        pins.push_back({{"index", pin.index},
                        {"name", pin.name},
                        {"direction", pin.properties.direction},
                        {"datatype", pin.properties.datatype},
                        {"flags", pin.properties.flags},
                        {"flagNames", pinFlagNames(pin.properties.flags)}});
    }
    nlohmann::ordered_json requests = nlohmann::ordered_json::array();
    for (const LogEntry& request : report.openRequests) {
        requests.push_back({{"request", request.request},
                            {"name", processingRequestName(request.request)},
                            {"index", request.index},
                            {"value", request.value},
                            {"answer", request.answer}});
    }
    // An ordered document keeps its keys as written here, so their order in the source is their
    // order in the output.
    const nlohmann::ordered_json document = {
        {"library", path},
        {"module",
         {{"id", report.module.id},
          {"name", report.module.name},
          {"about", report.module.about},
          {"flags", report.module.flags},
          {"version", report.module.version},
          {"index", report.moduleIndex}}},
        {"sampleRate", static_cast<double>(sampleRate)},
        {"blockSize", blockSize},
        {"pins", pins},
        {"open", {{"hostPinCount", report.hostPinCount}, {"answer", report.openAnswer}, {"requests", requests}}},
        {"processingEnded", report.processingEnded},
        {"guiEnded", report.guiEnded}};
    std::fprintf(out, "%s\n", jsonText(document).c_str());
}

// The steps of the report, each filling its part: nothing when the library
// did what was asked, otherwise what it refused.
std::optional<std::string> describeModule(EmulatedHost& host, InfoReport& report) {
    ModuleProperties properties{};
    if (host.getModuleProperties(report.moduleIndex, &properties) != 1) {
        return "getModuleProperties refused module " + std::to_string(report.moduleIndex);
    }
    report.module = {copyText(properties.id), copyText(properties.name), copyText(properties.about), properties.flags,
                     properties.version};
    return std::nullopt;
}

std::optional<std::string> openProcessingSide(EmulatedHost& host, InfoReport& report,
                                              std::optional<std::int32_t> pinCount) {
    void* processing = host.makeModule(report.moduleIndex, static_cast<std::int32_t>(InstanceType::processing), 0);
    if (processing == nullptr) {
        return "makeModule refused a processing-side instance";
    }
    host.dispatch(processing, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, sampleRate);
    host.dispatch(processing, codeNumber(ProcessingOpcode::setBlockSize), 0, blockSize);
    report.pins = host.readDeclarations(processing).pins;
    // As a host would, offer a slot for every declaration that takes one,
    // unless told otherwise.
    report.hostPinCount = pinCount.value_or(processingSlotCount(report.pins));
    host.setAnswers({.pinCount = report.hostPinCount});
    const std::size_t beforeOpen = host.mark();
    report.openAnswer = host.dispatch(processing, codeNumber(ProcessingOpcode::open));
    report.openRequests = host.requestsSince(beforeOpen);
    report.processingEnded = host.end(processing);
    return std::nullopt;
}

std::optional<std::string> createGuiSide(EmulatedHost& host, InfoReport& report) {
    void* gui = host.makeModule(report.moduleIndex, static_cast<std::int32_t>(InstanceType::gui), 0);
    if (gui == nullptr) {
        return "makeModule refused a GUI-side instance";
    }
    report.guiEnded = host.end(gui);
    return std::nullopt;
}

} // namespace

int InfoCommand::run() {
    InfoReport report;
    report.moduleIndex = options.common.module.value_or(0);
    EmulatedHost host(library);
    if (options.trace) {
        // A JSON document on standard output stays whole: the trace goes aside.
        host.setTrace(TracePrinter(options.json ? err : out));
    }
    try {
        std::optional<std::string> refused = describeModule(host, report);
        if (!refused) {
            refused = openProcessingSide(host, report, options.pinCount);
        }
        if (!refused) {
            refused = createGuiSide(host, report);
        }
        if (refused) {
            return libraryRefused(*refused);
        }
    } catch (const LibraryFault& fault) {
        return libraryRefused(fault.what());
    }
    if (options.json) {
        printJson(out, report, library.path());
    } else {
        printText(out, report, library.path());
    }
    return 0;
}

int InfoCommand::libraryRefused(const std::string& what) const {
    std::fprintf(err, "zintrel-host: %s: %s\n", escapedText(library.path()).c_str(), escapedText(what).c_str());
    return 1;
}

} // namespace zintrel::host
