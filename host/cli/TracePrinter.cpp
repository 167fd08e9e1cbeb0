/*
 * Formats one log entry as one line of text and writes it to a stream. `line` separates requests,
 * which the library makes and which carry their answer on the same line, from host calls, which
 * are logged once going in and once coming back. The helpers above it pick names by side and
 * decode the data that goes with an entry. The line is built raw and escaped as a whole just
 * before it is written.
 */
#include "host/cli/TracePrinter.h"

#include "abi/ModuleEvent.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/ProtocolNames.h"
#include "host/ReportText.h"

#include <bit>

namespace zintrel::host {

namespace {

// The record's address tells apart several instances of the same side.
std::string sideLabel(Side side, const void* record) {
    const char* name = side == Side::processing ? "processing" : side == Side::gui ? "GUI" : "unknown";
    return std::string(name) + " " + hexAddress(record);
}

// The side chooses the table, so the same number can get a different name on the GUI side and on
// the processing side.
std::string codeName(const LogEntry& entry) {
    const bool isRequest = entry.kind == LogKind::request;
    if (entry.side == Side::gui) {
        return isRequest ? guiRequestName(entry.request) : guiOpcodeName(entry.opcode);
    }
    if (entry.side == Side::processing) {
        return isRequest ? processingRequestName(entry.request) : processingOpcodeName(entry.opcode);
    }
    return "?";
}

// All four arguments are printed whatever the code, including those that a given opcode or request
// makes no use of.
std::string arguments(const LogEntry& entry) {
    return "index " + std::to_string(entry.index) + " value " + std::to_string(entry.value) + " pointer " +
           hexAddress(entry.pointer) + " float " + describeFloat(entry.number);
}

// The entry keeps a pin's value as raw 32 bits: 1065353216 is printed as that integer, or as the
// float 1.0 when the pin is a float.
std::string pinValue(const LogEntry& entry) {
    return entry.pinIsFloat ? describeFloat(std::bit_cast<float>(entry.pinBits)) : std::to_string(entry.pinBits);
}

// What the host read or wrote for a request, decoded.
std::string note(const LogEntry& entry) {
    // The order matters: a breach hides every other note, and a posted event is told for either
    // side. What follows reads the code as a GUI request, so other sides must have left by then.
    if (entry.breach != BreachKind::none) {
        return std::string("breach: ") + breachName(entry.breach);
    }
    if (entry.eventPosted) {
        return "event type " + std::to_string(entry.eventType);
    }
    if (entry.side != Side::gui) {
        return {};
    }
    switch (static_cast<GuiRequest>(entry.request)) {
    case GuiRequest::getValue: return "wrote " + pinValue(entry);
    case GuiRequest::setValue: return "pin " + std::to_string(entry.index) + " = " + pinValue(entry);
    case GuiRequest::getText:
    case GuiRequest::setText: return "text \"" + entry.text + "\"";
    case GuiRequest::getWideText:
        if (!entry.textWritten) {
            return {};
        }
        // A terminated text can be shown whole. Without the zero the count of characters is given
        // instead of the text, and zero characters count as nothing written.
        if (entry.zeroWritten) {
            return "wrote \"" + entry.text + "\" and a zero";
        }
        if (entry.charactersWritten > 0) {
            return "wrote " + std::to_string(entry.charactersWritten) + " characters without a zero";
        }
        return "wrote nothing";
    default: return {};
    }
}

std::string withNote(const std::string& text, const std::string& note) {
    return note.empty() ? text : text + "  " + note;
}

std::string instanceType(std::int32_t type) {
    return type == 1 ? "1 processing" : type == 2 ? "2 GUI" : std::to_string(type);
}

// The return line repeats the call's name, since nested lines may stand between it and the line of
// the call. It gives the answer or the new record in place of the arguments.
std::string hostCallLine(const LogEntry& entry, const std::string& indent) {
    const bool isReturn = entry.kind == LogKind::callReturn;
    const std::string arrow = isReturn ? "host <- library" : "host -> library";
    switch (entry.call) {
    case HostCallKind::getModuleProperties:
        if (isReturn) {
            return indent + arrow + "  getModuleProperties => " + std::to_string(entry.answer);
        }
        return indent + arrow + "  getModuleProperties(module " + std::to_string(entry.moduleIndex) + ", record " +
               hexAddress(entry.pointer) + ")";
    case HostCallKind::makeModule:
        if (isReturn) {
            return indent + arrow + "  makeModule => record " + hexAddress(entry.record);
        }
        return indent + arrow + "  makeModule(module " + std::to_string(entry.moduleIndex) + ", type " +
               instanceType(entry.instanceType) + ", hostData " + hex32(static_cast<std::uint32_t>(entry.hostData)) +
               ")";
    case HostCallKind::dispatcher: {
        const std::string head = indent + (isReturn ? "host <- " : "host -> ") + sideLabel(entry.side, entry.record) +
                                 "  opcode " + std::to_string(entry.opcode) + " " + codeName(entry);
        if (isReturn) {
            return head + " => " + std::to_string(entry.answer);
        }
        return head + "  " + arguments(entry);
    }
    case HostCallKind::eventEntry:
        return indent + (isReturn ? "host <- " : "host -> ") + sideLabel(entry.side, entry.record) +
               "  event entry, event " + hexAddress(entry.pointer);
    // Leaves the switch for the question mark below, as does a value outside the enumeration.
    case HostCallKind::none: break;
    }
    return indent + "?";
}

} // namespace

// Two spaces for each level of nesting, so an entry at depth 3 starts after six.
std::string TracePrinter::line(const LogEntry& entry) {
    const std::string indent(static_cast<std::size_t>(entry.depth) * 2, ' ');
    if (entry.kind != LogKind::request) {
        return hostCallLine(entry, indent);
    }
    return withNote(indent + sideLabel(entry.side, entry.record) + " -> host  request " +
                        std::to_string(entry.request) + " " + codeName(entry) + "  " + arguments(entry) + " => " +
                        std::to_string(entry.answer),
                    note(entry));
}

void TracePrinter::operator()(const LogEntry& entry) const {
    std::fprintf(out, "%s\n", escapedText(line(entry)).c_str());
    // Flushed after every line, so that the lines up to a crash are not lost with the process's
    // buffer.
    std::fflush(out);
}

} // namespace zintrel::host
