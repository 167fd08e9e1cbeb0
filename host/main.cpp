// zintrel-host: loads a module library by path as the host does and drives it.

#include "abi/Exports.h"
#include "abi/PinProperties.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/LoadedLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zintrel;
using zintrel::host::LoadedLibrary;

// The emulator answers every request with 0: `info` needs nothing from the host.
std::int32_t ZINTREL_CALL answerNothing(void*, std::int32_t, std::int32_t, std::int32_t, void*, float) { return 0; }

std::int32_t callDispatcher(void* record, HostCallback dispatcher, std::int32_t opcode, std::int32_t index = 0,
                            std::int32_t value = 0, void* pointer = nullptr, float number = 0.0f) {
    return dispatcher(record, opcode, index, value, pointer, number);
}

const char* orNull(const char* text) { return text != nullptr ? text : "(null)"; }

void printProperties(const ModuleProperties& properties) {
    std::printf("module 0\n");
    std::printf("  id       %s\n", orNull(properties.id));
    std::printf("  name     %s\n", orNull(properties.name));
    std::printf("  flags    0x%X\n", static_cast<unsigned>(properties.flags));
    std::printf("  version  %d\n", properties.version);
    std::printf("  about\n");
    std::string about = orNull(properties.about);
    std::size_t begin = 0;
    while (begin <= about.size()) {
        const std::size_t end = about.find('\n', begin);
        std::printf("    | %s\n", about.substr(begin, end - begin).c_str());
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
}

std::vector<PinProperties> readPinDeclarations(void* record, HostCallback dispatcher) {
    std::vector<PinProperties> pins;
    for (std::int32_t index = 0;; ++index) {
        PinProperties declaration{};
        if (callDispatcher(record, dispatcher, static_cast<std::int32_t>(ProcessingOpcode::getPinProperties), index,
                           0, &declaration) == 0) {
            return pins;
        }
        pins.push_back(declaration);
    }
}

void printPins(const std::vector<PinProperties>& pins) {
    if (pins.empty()) {
        std::printf("pins: the module declares none\n");
        return;
    }
    std::printf("pins\n  %-5s %-24s %-9s %-8s %s\n", "index", "name", "direction", "datatype", "flags");
    for (std::size_t index = 0; index < pins.size(); ++index) {
        const PinProperties& pin = pins[index];
        std::printf("  %-5zu %-24s %-9d %-8d 0x%X\n", index, orNull(pin.name), pin.direction, pin.datatype,
                    static_cast<unsigned>(pin.flags));
    }
}

int runInfo(const LoadedLibrary& library) {
    ModuleProperties properties{};
    if (library.getModuleProperties()(0, &properties) != 1) {
        std::fprintf(stderr, "%s: getModuleProperties(0) refused module 0\n", library.path().c_str());
        return 1;
    }
    printProperties(properties);

    auto* processing = static_cast<SEModuleRecord*>(
        library.makeModule()(0, static_cast<std::int32_t>(InstanceType::processing), &answerNothing, 0));
    if (processing == nullptr) {
        std::fprintf(stderr, "%s: makeModule refused a processing-side instance\n", library.path().c_str());
        return 1;
    }
    const HostCallback processingDispatcher = processing->dispatcher;
    callDispatcher(processing, processingDispatcher, static_cast<std::int32_t>(ProcessingOpcode::setSampleRate), 0,
                   0, nullptr, 44100.0f);
    callDispatcher(processing, processingDispatcher, static_cast<std::int32_t>(ProcessingOpcode::setBlockSize), 0,
                   1024);
    printPins(readPinDeclarations(processing, processingDispatcher));
    callDispatcher(processing, processingDispatcher, static_cast<std::int32_t>(ProcessingOpcode::close));

    auto* gui = static_cast<SEGUIRecord*>(
        library.makeModule()(0, static_cast<std::int32_t>(InstanceType::gui), &answerNothing, 0));
    if (gui == nullptr) {
        std::fprintf(stderr, "%s: makeModule refused a GUI-side instance\n", library.path().c_str());
        return 1;
    }
    callDispatcher(gui, gui->dispatcher, static_cast<std::int32_t>(GuiOpcode::close));
    std::printf("instances: processing-side and GUI-side created and ended\n");
    return 0;
}

void printUsage() { std::fprintf(stderr, "usage: zintrel-host PATH info\n"); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[2], "info") != 0) {
        printUsage();
        return 2;
    }
    std::string error;
    auto library = LoadedLibrary::load(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "zintrel-host: %s\n", error.c_str());
        return 1;
    }
    return runInfo(*library);
}
