#include "host/cli/ProtectedCommand.h"

#include "host/cli/InfoCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/isolation/ChildEndText.h"
#include "host/isolation/ContractFaultText.h"
#include "host/isolation/ReportBuffer.h"
#include "host/ReportText.h"
#include "host/isolation/ThreadCensus.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdint>
#include <optional>

namespace zintrel::host {

namespace {

int refuse(const std::string& reason) {
    std::fprintf(stderr, "zintrel-host: %s\n", escapedText(reason).c_str());
    return 1;
}

// Writes all of `text` to `stream`; false when the stream is gone.
bool printed(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// The report's texts travel byte for byte, as binary: the library's names
// in them need not be UTF-8.
nlohmann::json bytesOf(const std::string& text) {
    return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A text `bytesOf` made, as the channel's JSON gives it back.
std::optional<std::string> textOf(const nlohmann::json& bytes) {
    if (!bytes.is_object() || !bytes.contains("bytes") || !bytes["bytes"].is_array()) {
        return std::nullopt;
    }
    std::string text;
    for (const nlohmann::json& byte : bytes["bytes"]) {
        if (!byte.is_number_unsigned() || byte.get<unsigned>() > 0xFF) {
            return std::nullopt;
        }
        text += static_cast<char>(byte.get<unsigned>());
    }
    return text;
}

// What `info` or `play` made in its child: the exit status and the texts for
// the validator's standard output and standard error.
struct CommandReport {
    int status = 1;
    std::string out;
    std::string err;
};

std::optional<CommandReport> reportFrom(const nlohmann::json& answer) {
    if (!answer.is_object() || !answer.contains("status") || !answer["status"].is_number_integer() ||
        !answer.contains("out") || !answer.contains("err")) {
        return std::nullopt;
    }
    std::optional<std::string> out = textOf(answer["out"]);
    std::optional<std::string> err = textOf(answer["err"]);
    if (!out || !err) {
        return std::nullopt;
    }
    return CommandReport{answer["status"].get<int>(), std::move(*out), std::move(*err)};
}

} // namespace

const SandboxJobKind ProtectedCommand::sandboxJob{"command", &ProtectedCommand::runSandboxed,
                                                  ChannelOpening::beforeBody};

int ProtectedCommand::runHere(const CommandLine& line, std::FILE* out, std::FILE* err, JournalWords& words) {
    // Every thread alive before the library is loaded is the validator's.
    const ThreadCensus census;
    // Every host the command makes records the library's contract faults
    // here, and keeps its call in flight where a crash record can tell it.
    ContractJournal journal(words);
    const ContractJournal::Recording recording(journal);
    std::string error;
    const auto library = LoadedLibrary::load(line.path(), error);
    if (!library) {
        std::fprintf(err, "zintrel-host: %s\n", escapedText(error).c_str());
        return 1;
    }
    const int status = line.command() == "info" ? InfoCommand(*library, line.info(), out, err).run()
                                                : PlayCommand(*library, line.play(), out, err).run();
    // The report stands as printed; the fault fails the command after it.
    if (const std::optional<FaultWords> fault = describeFirstFault(journal)) {
        std::fprintf(err, "zintrel-host: %s: the library broke the contract during %s: %s: expected %s, got %s\n",
                     escapedText(library->path()).c_str(), line.command().c_str(), escapedText(fault->what).c_str(),
                     escapedText(fault->expected).c_str(), escapedText(fault->got).c_str());
        return 1;
    }
    // So do threads it left running, looked for before it is unloaded.
    if (const std::vector<LingeringThread> lingering = census.lingering(); !lingering.empty()) {
        ThreadCensus::keepLoaded(reinterpret_cast<std::uintptr_t>(library->addressInImage()));
        std::fprintf(err, "zintrel-host: %s: the library broke the contract during %s: %s\n", library->path().c_str(),
                     line.command().c_str(), lingeringThreadsText(lingering).c_str());
        return 1;
    }
    return status;
}

nlohmann::json ProtectedCommand::runSandboxed(const nlohmann::json& arguments, JobPlace& place) {
    // The validator parsed these same arguments already.
    const ParsedCommandLine parsed = CommandLine::parse(arguments.value("arguments", std::vector<std::string>{}));
    if (!parsed.line) {
        return nullptr;
    }
    int status = 1;
    std::optional<std::string> out;
    std::optional<std::string> err;
    {
        ReportBuffer outBuffer(place.scratch + ".out");
        ReportBuffer errBuffer(place.scratch + ".err");
        status = runHere(*parsed.line, outBuffer.stream(), errBuffer.stream(), place.words);
        out = outBuffer.text();
        err = errBuffer.text();
    }
    // A report that lost any of its text is no report: the validator then
    // says there is none.
    if (!out || !err) {
        return nullptr;
    }
    return {{"status", status}, {"out", bytesOf(*out)}, {"err", bytesOf(*err)}};
}

int ProtectedCommand::printReport(const SandboxEnd& end) const {
    const std::string none = LoadedLibrary::absolutePath(line.path()) + ": " + line.command() + " gives no report: ";
    if (end.kind == SandboxEnd::Kind::spoiled) {
        return refuse(none + "something other than the report was written into its channel (the library writes to "
                             "descriptors it does not own)");
    }
    const std::optional<CommandReport> report =
        end.kind == SandboxEnd::Kind::answered ? reportFrom(end.answer) : std::nullopt;
    if (!report) {
        const std::string ended =
            none + "the library ended the process (" + end.child.how + ") or closed descriptors it does not own";
        return refuse(end.crash ? endText(ended, end.crash->journal, end.child.tail) : ended);
    }
    // A closed standard output is the reader's choice, not the library's
    // fault: the program ends as a command-line tool does, without a word.
    if (!printed(stdout, report->out) || !printed(stderr, report->err)) {
        return 1;
    }
    return report->status;
}

int ProtectedCommand::refuseEnd(const SandboxEnd& end) const {
    const std::string path = LoadedLibrary::absolutePath(line.path());
    if (end.child.timedOut) {
        const std::string what = path + ": the library " + end.child.how + " during " + line.command();
        return refuse(end.crash ? endText(what, end.crash->journal, end.child.tail) : what);
    }
    const std::string what = path + ": the library crashed during " + line.command();
    if (!end.crash) {
        return refuse(what + " (" + end.child.how + ")");
    }
    return refuse(what + ": " + crashText(end.child.how, *end.crash, path, end.child.tail));
}

int ProtectedCommand::run() const {
    if (line.common().inProcess) {
        JournalWords words;
        return runHere(line, stdout, stderr, words);
    }
    Sandbox sandbox;
    const SandboxEnd end = sandbox.run(sandboxJob, {{"arguments", arguments}}, line.common().timeoutSeconds);
    if (end.kind == SandboxEnd::Kind::notStarted) {
        return refuse(end.child.how);
    }
    // A crash is told as one, even after a report was sent.
    if (end.child.timedOut || !end.child.exited) {
        return refuseEnd(end);
    }
    if (end.kind == SandboxEnd::Kind::terminated) {
        const std::string what = LoadedLibrary::absolutePath(line.path()) + ": the library crashed during " +
                                 line.command() + ": " + terminateText;
        return refuse(end.crash ? endText(what, end.crash->journal, end.child.tail) : what);
    }
    return printReport(end);
}

} // namespace zintrel::host
