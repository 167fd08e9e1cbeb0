/*
 * Renders every recorded exchange between host and library as one line of text and writes it to a
 * stream. The exchange's kind selects the layout and its depth the indentation, so nested calls
 * appear as steps. Calls into the library have separate texts for the call and its return, while a
 * request from the library is a single line that already ends in its answer. The helpers above
 * line() build the parts that several layouts share.
 */
#include "host/TracePrinter.h"

#include "host/ProtocolNames.h"

namespace zintrel::host {

namespace {

std::string sideLabel(Side side, const void* record) {
    const char* name = side == Side::processing ? "processing" : side == Side::gui ? "GUI" : "unknown";
    return std::string(name) + " " + hexAddress(record);
}

// The side and the direction together select one of four name tables, because a code alone does
// not say which table it belongs to.
std::string codeName(const Exchange& exchange) {
    const bool isRequest = exchange.kind == Exchange::Kind::request;
    if (exchange.side == Side::gui) {
        return isRequest ? guiRequestName(exchange.code) : guiOpcodeName(exchange.code);
    }
    if (exchange.side == Side::processing) {
        return isRequest ? processingRequestName(exchange.code) : processingOpcodeName(exchange.code);
    }
    return "?";
}

std::string arguments(const Exchange& exchange) {
    return "index " + std::to_string(exchange.index) + " value " + std::to_string(exchange.value) + " pointer " +
           hexAddress(exchange.pointer) + " float " + describeFloat(exchange.number);
}

std::string withNote(std::string text, const std::string& note) {
    return note.empty() ? text : text + "  " + note;
}

std::string instanceType(std::int32_t type) {
    return type == 1 ? "1 processing" : type == 2 ? "2 GUI" : std::to_string(type);
}

} // namespace

std::string TracePrinter::line(const Exchange& exchange) {
    // Two spaces per level: depth 3 starts the line with six spaces.
    const std::string indent(static_cast<std::size_t>(exchange.depth) * 2, ' ');
    const std::string arrow = exchange.isReturn ? "host <- library" : "host -> library";
    switch (exchange.kind) {
    case Exchange::Kind::getModuleProperties:
        if (exchange.isReturn) {
            return indent + arrow + "  getModuleProperties => " + std::to_string(exchange.answer);
        }
        return indent + arrow + "  getModuleProperties(module " + std::to_string(exchange.index) + ", record " +
               hexAddress(exchange.pointer) + ")";
    case Exchange::Kind::makeModule:
        if (exchange.isReturn) {
            return indent + arrow + "  makeModule => " + exchange.note;
        }
        // The general fields are reused by kind: for makeModule, index holds the module, value the
        // instance type and code the hostData.
        return indent + arrow + "  makeModule(module " + std::to_string(exchange.index) + ", type " +
               instanceType(exchange.value) + ", hostData " + hex32(static_cast<std::uint32_t>(exchange.code)) + ")";
    case Exchange::Kind::dispatcher: {
        const std::string head = indent + (exchange.isReturn ? "host <- " : "host -> ") +
                                 sideLabel(exchange.side, exchange.record) + "  opcode " +
                                 std::to_string(exchange.code) + " " + codeName(exchange);
        if (exchange.isReturn) {
            return head + " => " + std::to_string(exchange.answer);
        }
        return head + "  " + arguments(exchange);
    }
    case Exchange::Kind::request:
        return withNote(indent + sideLabel(exchange.side, exchange.record) + " -> host  request " +
                            std::to_string(exchange.code) + " " + codeName(exchange) + "  " + arguments(exchange) +
                            " => " + std::to_string(exchange.answer),
                        exchange.note);
    }
    // Reached only when kind holds none of the values handled above.
    return indent + "?";
}

void TracePrinter::operator()(const Exchange& exchange) const {
    std::fprintf(out, "%s\n", line(exchange).c_str());
    // Flushing after each line keeps the trace complete up to the last exchange if the library
    // then brings the process down.
    std::fflush(out);
}

} // namespace zintrel::host
