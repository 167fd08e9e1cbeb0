#include "host/cli/ProtectedCommand.h"

#include "host/cli/InfoCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/isolation/ChildProcess.h"
#include "host/isolation/PrivateFolder.h"
#include "host/isolation/ReportBuffer.h"
#include "host/isolation/ReportChannel.h"
#include "host/isolation/ResultChannel.h"
#include "host/isolation/SharedCrashRecord.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/LoadedLibrary.h"
#include "host/validator/ChildEndText.h"
#include "host/validator/ContractFaultText.h"

namespace zintrel::host {

namespace {

int refuse(const std::string& reason) {
    std::fprintf(stderr, "zintrel-host: %s\n", reason.c_str());
    return 1;
}

// Writes all of `text` to `stream`; false when the stream is gone.
bool printed(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

} // namespace

int ProtectedCommand::runHere(std::FILE* out, std::FILE* err, JournalWords& words) const {
    // Every host the command makes records the library's contract faults
    // here, and keeps its call in flight where a crash record can tell it.
    ContractJournal journal(words);
    const ContractJournal::Recording recording(journal);
    std::string error;
    const auto library = LoadedLibrary::load(line.path(), error);
    if (!library) {
        std::fprintf(err, "zintrel-host: %s\n", error.c_str());
        return 1;
    }
    const int status = line.command() == "info" ? InfoCommand(*library, line.info(), out, err).run()
                                                : PlayCommand(*library, line.play(), out, err).run();
    // The report stands as printed; the fault fails the command after it.
    if (const std::optional<FaultWords> fault = describeFirstFault(journal)) {
        std::fprintf(err, "zintrel-host: %s: the library broke the contract during %s: %s: expected %s, got %s\n",
                     library->path().c_str(), line.command().c_str(), fault->what.c_str(), fault->expected.c_str(),
                     fault->got.c_str());
        return 1;
    }
    return status;
}

int ProtectedCommand::runReporting(const std::string& reportPath, const std::string& token,
                                   JournalWords& words) const {
    ReportSender sender(reportPath);
    CommandReport report;
    std::optional<std::string> out;
    std::optional<std::string> err;
    {
        ReportBuffer outBuffer(reportPath + ".out");
        ReportBuffer errBuffer(reportPath + ".err");
        report.status = runHere(outBuffer.stream(), errBuffer.stream(), words);
        out = outBuffer.text();
        err = errBuffer.text();
    }
    // A report that lost any of its text is not sent: the validator then
    // says there is none.
    if (out && err) {
        report.out = std::move(*out);
        report.err = std::move(*err);
        sender.send(ReportChannel(token).frame(report));
    }
    return report.status;
}

int ProtectedCommand::printReport(const std::string& reportPath, const std::string& token, const ChildEnd& end,
                                  const CrashRecord* record) const {
    const std::string path = LoadedLibrary::absolutePath(line.path());
    std::string problem;
    const auto report = ReportChannel(token).read(ReportChannel::collect(reportPath), problem);
    if (!report) {
        const std::string none = path + ": " + line.command() + " gives no report: ";
        if (!problem.empty()) {
            return refuse(none + problem + " (the library writes to descriptors it does not own)");
        }
        const std::string ended =
            none + "the library ended the process (" + end.how + ") or closed descriptors it does not own";
        return refuse(record != nullptr ? endText(ended, record->journal, end.tail) : ended);
    }
    // A closed standard output is the reader's choice, not the library's
    // fault: the program ends as a command-line tool does, without a word.
    if (!printed(stdout, report->out) || !printed(stderr, report->err)) {
        return 1;
    }
    return report->status;
}

int ProtectedCommand::refuseEnd(const ChildEnd& end, const CrashRecord* record) const {
    const std::string path = LoadedLibrary::absolutePath(line.path());
    if (end.timedOut) {
        const std::string what = path + ": the library " + end.how + " during " + line.command();
        return refuse(record != nullptr ? endText(what, record->journal, end.tail) : what);
    }
    const std::string what = path + ": the library crashed during " + line.command();
    if (record == nullptr) {
        return refuse(what + " (" + end.how + ")");
    }
    return refuse(what + ": " + crashText(end.how, *record, libraryFileName(path), end.tail));
}

std::string ProtectedCommand::crashRecordName(const std::string& token) { return "zintrel-command-crash-" + token; }

void ProtectedCommand::runSandboxed() const {
    const std::string token = line.value("--sandbox-token").value_or("");
    // Without the validator's record a crash still ends the command, told
    // by its exception code alone.
    std::optional<SharedCrashRecord> crashRecord = SharedCrashRecord::open(crashRecordName(token));
    CrashRecord* const record = crashRecord ? &crashRecord->record() : nullptr;
    JournalWords ownWords;
    ChildProcess::quietCrashes(record);
    const int status = runReporting(line.value("--sandbox-result").value_or(""), token,
                                    record != nullptr ? record->journal : ownWords);
    // Done: it ends without running anything of the library's on the way
    // out, once the report is sent.
    std::fflush(nullptr);
    ChildProcess::endNow(static_cast<std::uint32_t>(status));
}

int ProtectedCommand::run() const {
    if (line.common().inProcess) {
        JournalWords words;
        return runHere(stdout, stderr, words);
    }
    if (line.has("--sandboxed")) {
        runSandboxed();
    }
    const double timeout = line.common().timeoutSeconds;
    const std::string token = ResultChannel::freshToken();
    const PrivateFolder folder(token.substr(0, 12));
    if (folder.path().empty()) {
        return refuse("the validator cannot make a private folder for the report");
    }
    const std::string reportPath = folder.file("report");
    ChildProcess::adoptOrphans();
    // Made before the child starts (a forked one inherits it, a Windows one
    // opens it by name); without it a crash is told by how the child ended.
    std::optional<SharedCrashRecord> crashRecord = SharedCrashRecord::make(crashRecordName(token));
    CrashRecord* const record = crashRecord ? &crashRecord->record() : nullptr;
    // A forked child runs the command itself; a Windows child is this program
    // started again with the same arguments and `--sandboxed`.
    ChildWork work;
    work.body = [this, &reportPath, &token, record] {
        JournalWords ownWords;
        ChildProcess::quietCrashes(record);
        return runReporting(reportPath, token, record != nullptr ? record->journal : ownWords);
    };
    for (const std::string& argument : arguments) {
        work.arguments += ChildProcess::quoted(argument) + " ";
    }
    work.arguments += "--sandboxed --sandbox-result " + ChildProcess::quoted(reportPath) + " --sandbox-token " +
                      ChildProcess::quoted(token);
    const ChildEnd end = ChildProcess::run(work, timeout, ChildOutput::capture);
    if (!end.started) {
        return refuse(end.how);
    }
    if (end.timedOut || !end.exited) {
        return refuseEnd(end, record);
    }
    return printReport(reportPath, token, end, record);
}

} // namespace zintrel::host
