#include "host/cli/ProtectedCommand.h"

#include "host/cli/InfoCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/isolation/ChildProcess.h"
#include "host/isolation/PrivateFolder.h"
#include "host/isolation/ReportBuffer.h"
#include "host/isolation/ReportChannel.h"
#include "host/isolation/ResultChannel.h"
#include "host/kit/LoadedLibrary.h"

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

int ProtectedCommand::runHere(std::FILE* out, std::FILE* err) const {
    std::string error;
    const auto library = LoadedLibrary::load(line.path(), error);
    if (!library) {
        std::fprintf(err, "zintrel-host: %s\n", error.c_str());
        return 1;
    }
    if (line.command() == "info") {
        return InfoCommand(*library, line, out, err).run();
    }
    return PlayCommand(*library, line, out, err).run();
}

int ProtectedCommand::runReporting(const std::string& reportPath, const std::string& token) const {
    ReportSender sender(reportPath);
    CommandReport report;
    std::optional<std::string> out;
    std::optional<std::string> err;
    {
        ReportBuffer outBuffer(reportPath + ".out");
        ReportBuffer errBuffer(reportPath + ".err");
        report.status = runHere(outBuffer.stream(), errBuffer.stream());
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

int ProtectedCommand::printReport(const std::string& reportPath, const std::string& token,
                                  const std::string& how) const {
    const std::string path = LoadedLibrary::absolutePath(line.path());
    std::string problem;
    const auto report = ReportChannel(token).read(ReportChannel::collect(reportPath), problem);
    if (!report) {
        const std::string none = path + ": " + line.command() + " gives no report: ";
        if (!problem.empty()) {
            return refuse(none + problem + " (the library writes to descriptors it does not own)");
        }
        return refuse(none + "the library ended the process (" + how + ") or closed descriptors it does not own");
    }
    // A closed standard output is the reader's choice, not the library's
    // fault: the program ends as a command-line tool does, without a word.
    if (!printed(stdout, report->out) || !printed(stderr, report->err)) {
        return 1;
    }
    return report->status;
}

int ProtectedCommand::run() const {
    if (line.has("--in-process")) {
        return runHere(stdout, stderr);
    }
    if (line.has("--sandboxed")) {
        // This is the Windows child: it ends without running anything of the
        // library's on the way out, once the report is sent.
        ChildProcess::quietCrashes();
        const int status = runReporting(line.value("--sandbox-result").value_or(""),
                                        line.value("--sandbox-token").value_or(""));
        std::fflush(nullptr);
        ChildProcess::endNow(static_cast<std::uint32_t>(status));
    }
    double timeout = defaultTimeoutSeconds;
    if (const auto text = line.value("--timeout")) {
        const auto seconds = CommandLine::numberFrom(*text);
        if (!seconds || !(*seconds > 0.0) || *seconds > 86400.0) {
            std::fprintf(stderr, "zintrel-host: %s: --timeout needs a number of seconds above 0\n",
                         line.command().c_str());
            return 2;
        }
        timeout = *seconds;
    }
    const std::string path = LoadedLibrary::absolutePath(line.path());
    const std::string token = ResultChannel::freshToken();
    const PrivateFolder folder(token.substr(0, 12));
    if (folder.path().empty()) {
        return refuse("the validator cannot make a private folder for the report");
    }
    const std::string reportPath = folder.file("report");
    ChildProcess::adoptOrphans();
    // A forked child runs the command itself; a Windows child is this program
    // started again with the same arguments and `--sandboxed`.
    ChildWork work;
    work.body = [this, &reportPath, &token] { return runReporting(reportPath, token); };
    for (const std::string& argument : arguments) {
        work.arguments += ChildProcess::quoted(argument) + " ";
    }
    work.arguments += "--sandboxed --sandbox-result " + ChildProcess::quoted(reportPath) + " --sandbox-token " +
                      ChildProcess::quoted(token);
    const ChildEnd end = ChildProcess::run(work, timeout, ChildOutput::capture);
    if (!end.started) {
        return refuse(end.how);
    }
    if (end.timedOut) {
        return refuse(path + ": the library " + end.how + " during " + line.command());
    }
    if (!end.exited) {
        return refuse(path + ": the library crashed during " + line.command() + " (" + end.how + ")");
    }
    return printReport(reportPath, token, end.how);
}

} // namespace zintrel::host
