/*
 * Runs a program to its end as a child process and hands back its exit status and what it wrote to
 * standard output and standard error. The two platform versions of `of` take the same path: name
 * two fresh files in the temporary folder, build the environment, start the child with its outputs
 * on those files, wait, then read and delete them. Because the outputs go to files, a child that
 * prints a lot cannot block on a full pipe while the parent merely waits. The counter behind the
 * file names is the state that runs share.
 */
#include "host/ProgramRun.h"

#include "host/isolation/ChildProcess.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zintrel::test {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    // A final line break adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (std::getline(stream, line)) {
        // Output is read in binary, so a Windows line end still has its '\r' after the split at
        // '\n'.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// What a run wrote to one of its output files, which is then removed.
std::string takeOutput(const std::filesystem::path& path) {
    std::string content;
    {
        // The inner block closes the stream before the file is removed; Windows refuses to delete
        // a file that is open this way.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        content = text.str();
    }
    // With an error code, a failed removal does not throw and the run's result is still returned.
    // A file that could not be opened reads as empty text.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return content;
}

// Output files of their own for every run, as tests may run side by side.
std::filesystem::path outputFile(const char* stream) {
    // Atomic, so that runs on several threads get different numbers; the process id in the name
    // keeps processes apart. The first run takes two numbers, for "0.out" and "1.err".
    static std::atomic<int> runs{0};
    return temporaryFileOfThisProcess(std::to_string(runs++) + "." + stream);
}

} // namespace

// Builds the path without creating the file. Process 4711 and "plot.svg" give
// "zintrel-host-test-4711-plot.svg", and the same name gives the same path again within one
// process.
std::filesystem::path temporaryFileOfThisProcess(const std::string& name) {
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return std::filesystem::temp_directory_path() / ("zintrel-host-test-" + std::to_string(process) + "-" + name);
}

std::vector<std::string> ProgramRun::outLines() const { return splitLines(out); }
std::vector<std::string> ProgramRun::errLines() const { return splitLines(err); }

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
    const std::u16string converted = host::wideFromNarrow(text);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one to one and surrogate
    // pairs stay whole.
    return std::wstring(converted.begin(), converted.end());
}

// The tests' environment with `variables` set, as CreateProcess takes it.
std::string environmentWith(const std::vector<std::pair<std::string, std::string>>& variables) {
    std::string block;
    char* current = GetEnvironmentStringsA();
    // The block is a row of zero-terminated "NAME=value" texts, and an empty text marks its end.
    for (const char* entry = current; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string text = entry;
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&text](const auto& variable) {
            // The "=" belongs to the comparison: setting PATH must not drop PATHEXT.
            return text.rfind(variable.first + "=", 0) == 0;
        });
        if (!replaced) {
            block += text + '\0';
        }
    }
    FreeEnvironmentStringsA(current);
    for (const auto& [name, value] : variables) {
        block += name + "=" + value + '\0';
    }
    // The extra zero is the empty text that ends the block.
    return block + '\0';
}

} // namespace

ProgramRun ProgramRun::of(const std::string& program, const std::vector<std::string>& arguments,
                          const RunPlace& place) {
    ProgramRun run;
    const auto outPath = outputFile("out");
    const auto errPath = outputFile("err");
    // Left empty when nothing is to be set; CreateProcessW then gets a null pointer and the child
    // inherits the environment unchanged.
    std::string environment = place.variables.empty() ? std::string() : environmentWith(place.variables);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outFile = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE errFile = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (place.outputClosed) {
        HANDLE readEnd = nullptr;
        CloseHandle(outFile);
        // The file made above stays on disk, empty, and takeOutput still reads and removes it.
        outFile = nullptr;
        if (CreatePipe(&readEnd, &outFile, &inherit, 0) != 0) {
            // Closed before the child starts, so that no process holds the reading end and the
            // child's writes fail.
            CloseHandle(readEnd);
        }
    }
    // The program and its arguments are UTF-8; they reach it as UTF-16,
    // quoted as the C runtime and CommandLineToArgvW read them back.
    std::string commandLine = host::ChildProcess::quoted(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + host::ChildProcess::quoted(argument);
    }
    // CreateProcessW may write into the command line, so it needs a buffer of its own that is not
    // const.
    std::wstring wideCommandLine = wide(commandLine);
    const std::wstring wideFolder = wide(place.workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION child{};
    // With no application name given, the program is the first word of the command line. The flags
    // lack CREATE_UNICODE_ENVIRONMENT, which fits the narrow environment block.
    const BOOL started = CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, TRUE, 0,
                                        environment.empty() ? nullptr : environment.data(),
                                        place.workingFolder.empty() ? nullptr : wideFolder.c_str(), &startup, &child);
    CloseHandle(outFile);
    CloseHandle(errFile);
    if (started != 0) {
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD exitCode = 0;
        GetExitCodeProcess(child.hProcess, &exitCode);
        // Large codes turn negative: 0xC0000005, an access violation, becomes -1073741819. If the
        // start failed, the status stays -1.
        run.status = static_cast<int>(exitCode);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    run.out = takeOutput(outPath);
    run.err = takeOutput(errPath);
    return run;
}

#else

ProgramRun ProgramRun::of(const std::string& program, const std::vector<std::string>& arguments,
                          const RunPlace& place) {
    ProgramRun run;
    const auto outPath = outputFile("out");
    const auto errPath = outputFile("err");
    // Everything the child needs is made before the fork: other threads may
    // hold the allocator's lock at that moment.
    std::vector<char*> argv;
    // execve takes pointers to non-const char. They point into the caller's strings, which outlive
    // the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool replaced =
            std::any_of(place.variables.begin(), place.variables.end(),
                        [&text](const auto& variable) { return text.rfind(variable.first + "=", 0) == 0; });
        if (!replaced) {
            environmentTexts.push_back(text);
        }
    }
    for (const auto& [name, value] : place.variables) {
        environmentTexts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken once the vector is complete; adding to it later could move the texts and
    // leave them dangling.
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    const std::string outName = outPath.string();
    const std::string errName = errPath.string();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int closedPipe[2] = {-1, -1};
        if (place.outputClosed && pipe(closedPipe) == 0) {
            close(closedPipe[0]);
            outFd = closedPipe[1];
            // An ignored signal stays ignored across execve, so the default action is put back for
            // the program.
            std::signal(SIGPIPE, SIG_DFL);
        }
        const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!place.workingFolder.empty() && chdir(place.workingFolder.c_str()) != 0) {
            _exit(126);
        }
        // No PATH search takes place, and a relative program path is resolved from the working
        // folder entered above. Status 127 tells that execve failed, 126 that the folder could not
        // be entered.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // The test for a positive id matters: after a failed fork, waitpid(-1) would wait for some
    // other child. A program ended by a signal sets `signal` and leaves the status at -1.
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            run.signal = WTERMSIG(status);
        }
    }
    run.out = takeOutput(outPath);
    run.err = takeOutput(errPath);
    return run;
}

#endif

} // namespace zintrel::test
