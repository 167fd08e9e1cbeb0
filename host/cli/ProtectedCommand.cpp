#include "host/cli/ProtectedCommand.h"

#include "host/isolation/ChildProcess.h"
#include "host/cli/InfoCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/kit/LoadedLibrary.h"

namespace zintrel::host {

namespace {

int refuse(const std::string& reason) {
    std::fprintf(stderr, "zintrel-host: %s\n", reason.c_str());
    return 1;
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

int ProtectedCommand::run() const {
    if (line.has("--in-process")) {
        return runHere(stdout, stderr);
    }
    if (line.has("--sandboxed")) {
        // This is the Windows child: the report goes on the handles given.
        ChildProcess::quietCrashes();
        const auto streams = ChildProcess::reportStreams(line.value("--sandbox-output").value_or(""),
                                                         line.value("--sandbox-errors").value_or(""));
        const int status = runHere(streams.out, streams.err);
        std::fflush(nullptr);
        return status;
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
    ChildProcess::adoptOrphans();
    // A forked child runs the command itself; a Windows child is this program
    // started again with the same arguments and `--sandboxed`.
    ChildWork work;
    work.body = [this] {
        const auto streams = ChildProcess::reportStreams();
        const int status = runHere(streams.out, streams.err);
        std::fflush(nullptr);
        return status;
    };
    for (const std::string& argument : arguments) {
        work.arguments += ChildProcess::quoted(argument) + " ";
    }
    work.arguments += "--sandboxed";
    const ChildEnd end = ChildProcess::run(work, timeout, ChildOutput::aside);
    if (!end.started) {
        return refuse(end.how);
    }
    if (end.timedOut) {
        return refuse(path + ": the library " + end.how + " during " + line.command());
    }
    if (!end.exited) {
        return refuse(path + ": the library crashed during " + line.command() + " (" + end.how + ")");
    }
    return static_cast<int>(end.code);
}

} // namespace zintrel::host
