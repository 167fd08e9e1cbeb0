#include "host/isolation/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the first bytes of what a child prints and counts all of it.
void keep(ChildEnd& end, const char* bytes, std::size_t count) {
    if (end.output.size() < ChildProcess::keptOutput) {
        end.output.append(bytes, std::min(count, ChildProcess::keptOutput - end.output.size()));
    }
    end.outputBytes += count;
}

std::string withinText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "did not end within %g s", seconds);
    return text;
}

} // namespace

#if defined(_WIN32)

namespace {

// What the reading thread fills while the child runs.
struct CaptureReading {
    HANDLE pipe;
    ChildEnd* end;
};

DWORD WINAPI readCapture(LPVOID parameter) {
    auto* reading = static_cast<CaptureReading*>(parameter);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(reading->pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        keep(*reading->end, buffer, got);
    }
    return 0;
}

HANDLE inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) ==
            0) {
        return nullptr;
    }
    return copy;
}

// The handles one child gets, and nothing else: created inheritable for it
// and closed here once it has started.
class ChildHandles {
public:
    explicit ChildHandles(ChildOutput output) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
        if (output == ChildOutput::capture) {
            if (CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20) != 0) {
                SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
                standardOutput = writeEnd;
                standardError = writeEnd;
            }
        } else {
            standardOutput = input;
            standardError = input;
            reportOutput = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
            reportErrors = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
        }
    }
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;
    ~ChildHandles() {
        closeChildSide();
        close(readEnd);
    }

    bool usable(ChildOutput output) const {
        return input != INVALID_HANDLE_VALUE && (output != ChildOutput::capture || readEnd != nullptr);
    }
    std::vector<HANDLE> passed() const {
        std::vector<HANDLE> handles;
        for (HANDLE handle : {input, standardOutput, standardError, reportOutput, reportErrors}) {
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                std::find(handles.begin(), handles.end(), handle) == handles.end()) {
                handles.push_back(handle);
            }
        }
        return handles;
    }
    void closeChildSide() {
        close(writeEnd);
        close(input);
        close(reportOutput);
        close(reportErrors);
        standardOutput = standardError = nullptr;
    }
    // The arguments that tell an `aside` child its report handles.
    std::string reportArguments() const {
        if (reportOutput == nullptr && reportErrors == nullptr) {
            return "";
        }
        return " --sandbox-output " + handleText(reportOutput) + " --sandbox-errors " + handleText(reportErrors);
    }

    HANDLE input = nullptr;
    HANDLE standardOutput = nullptr;
    HANDLE standardError = nullptr;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    HANDLE reportOutput = nullptr;
    HANDLE reportErrors = nullptr;

private:
    static std::string handleText(HANDLE handle) {
        return std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    }
    static void close(HANDLE& handle) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = nullptr;
    }
};

// A job whose processes all end when it is closed, or terminated.
HANDLE killingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

std::string errorText(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

} // namespace

void ChildProcess::adoptOrphans() {}

namespace {

std::FILE* streamOnHandle(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
        return nullptr;
    }
    const int descriptor = _open_osfhandle(static_cast<intptr_t>(value), _O_TEXT);
    return descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
}

LONG WINAPI endOnException(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

ChildProcess::ReportStreams ChildProcess::reportStreams(const std::string& outputHandle,
                                                        const std::string& errorHandle) {
    ReportStreams streams{streamOnHandle(outputHandle), streamOnHandle(errorHandle)};
    return {streams.out != nullptr ? streams.out : stdout, streams.err != nullptr ? streams.err : stderr};
}

void ChildProcess::quietCrashes() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&endOnException);
}

std::string ChildProcess::quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

ChildEnd ChildProcess::runProgram(const std::string& arguments, double timeoutSeconds, ChildOutput output) {
    ChildEnd end;
    std::vector<char> program(32768);
    if (GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size())) == 0) {
        end.how = "the validator cannot find its own program file";
        return end;
    }
    ChildHandles handles(output);
    if (!handles.usable(output)) {
        end.how = errorText("the validator cannot make the child's handles");
        return end;
    }
    // Only the child's own three handles pass to it: none of the validator's
    // (its report among them) can be found there by trying handle values.
    std::vector<HANDLE> passed = handles.passed();
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &listSize) == 0 ||
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed.data(),
                                  passed.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
        end.how = errorText("the validator cannot limit the handles its child inherits");
        return end;
    }
    HANDLE job = killingJob();
    if (job == nullptr) {
        DeleteProcThreadAttributeList(list);
        end.how = errorText("the validator cannot create a job object for the child");
        return end;
    }
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.standardOutput;
    startup.StartupInfo.hStdError = handles.standardError;
    startup.lpAttributeList = list;
    std::string commandLine = quoted(program.data()) + " " + arguments + handles.reportArguments();
    PROCESS_INFORMATION child{};
    const BOOL created = CreateProcessA(program.data(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &child);
    DeleteProcThreadAttributeList(list);
    handles.closeChildSide();
    if (created == 0) {
        CloseHandle(job);
        end.how = errorText("the validator cannot start itself again");
        return end;
    }
    if (AssignProcessToJobObject(job, child.hProcess) == 0) {
        end.how = errorText("the validator cannot put its child in a job object");
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CloseHandle(job);
        return end;
    }
    end.started = true;
    CaptureReading reading{handles.readEnd, &end};
    HANDLE reader = output == ChildOutput::capture ? CreateThread(nullptr, 0, &readCapture, &reading, 0, nullptr)
                                                   : nullptr;
    ResumeThread(child.hThread);
    const double milliseconds = std::min(timeoutSeconds * 1000.0, static_cast<double>(INFINITE - 1));
    end.timedOut = WaitForSingleObject(child.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT;
    // Whatever the child started goes with it; then nothing holds the pipe.
    TerminateJobObject(job, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    if (reader != nullptr) {
        if (WaitForSingleObject(reader, 5000) == WAIT_TIMEOUT) {
            CancelSynchronousIo(reader);
            WaitForSingleObject(reader, INFINITE);
        }
        CloseHandle(reader);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    if (end.timedOut) {
        end.how = withinText(timeoutSeconds);
        return end;
    }
    end.code = exitCode;
    // An exception code ends a process that crashed; anything else is an exit.
    end.exited = exitCode < 0xC0000000u;
    char text[48];
    std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(exitCode));
    end.how = text;
    return end;
}

#else

namespace {

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Where an `aside` child finds the validator's standard output and error:
// descriptors of their own, clear of the low ones a runtime may keep open.
constexpr int reportOutputDescriptor = 200;
constexpr int reportErrorDescriptor = 201;

// Closes the descriptors from `first` up to, not including, `last`.
void closeRange(int first, int last) {
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last - 1), 0u) == 0) {
        return;
    }
#endif
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) {
        limit = 65536;
    }
    for (int fd = first; fd < last && fd < limit; ++fd) {
        close(fd);
    }
}

// In the child: standard input from the null device; standard output and
// error into the capture pipe, or to the null device with the validator's own
// two kept aside; and no other descriptor of the validator's open.
void prepareDescriptors(ChildOutput output, int captureEnd) {
    const int null = open("/dev/null", O_RDWR);
    if (output == ChildOutput::aside) {
        dup2(1, reportOutputDescriptor);
        dup2(2, reportErrorDescriptor);
        captureEnd = null;
    }
    if (null >= 0) {
        dup2(null, 0);
    }
    if (captureEnd >= 0) {
        dup2(captureEnd, 1);
        dup2(captureEnd, 2);
    }
    if (output == ChildOutput::aside) {
        closeRange(3, reportOutputDescriptor);
        closeRange(reportErrorDescriptor + 1, 1 << 30);
    } else {
        closeRange(3, 1 << 30);
    }
}

// Reads what is there; false once the pipe is closed.
bool readSome(int pipe, ChildEnd& end) {
    char buffer[65536];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got > 0) {
        keep(end, buffer, static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool isNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// The processes whose parent is the validator, from /proc: the check's
// child, and whatever was orphaned below it.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(processes)) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        char stat[512];
        const std::size_t got = std::fread(stat, 1, sizeof stat - 1, file);
        std::fclose(file);
        stat[got] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, so read
        // on from its last parenthesis.
        const char* nameEnd = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        if (nameEnd != nullptr && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2 && parent == self) {
            found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
    }
    closedir(processes);
    return found;
}

// Ends the child's process group and every process that came to the
// validator as an orphan, and collects them all; keeps the child's status.
void endEverything(pid_t child, bool childCollected, int& status) {
    kill(-child, SIGKILL);
    if (!childCollected) {
        kill(child, SIGKILL);
    }
    while (true) {
        for (const pid_t orphan : childrenOfThisProcess()) {
            kill(orphan, SIGKILL);
        }
        int ended = 0;
        const pid_t collected = waitpid(-1, &ended, 0);
        if (collected < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // no child left
        }
        if (collected == child) {
            status = ended;
        }
    }
}

std::string describeStatus(int status, ChildEnd& end) {
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        end.code = static_cast<std::uint32_t>(signal);
        const char* name = strsignal(signal);
        return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    return "an unknown end";
}

} // namespace

void ChildProcess::adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

ChildProcess::ReportStreams ChildProcess::reportStreams(const std::string&, const std::string&) {
    std::FILE* out = fdopen(reportOutputDescriptor, "w");
    std::FILE* err = fdopen(reportErrorDescriptor, "w");
    return {out != nullptr ? out : stdout, err != nullptr ? err : stderr};
}

void ChildProcess::quietCrashes() {}

ChildEnd ChildProcess::runForked(const std::function<int()>& body, double timeoutSeconds, ChildOutput output) {
    ChildEnd end;
    int capture[2] = {-1, -1};
    if (output == ChildOutput::capture && pipe2(capture, O_CLOEXEC) != 0) {
        end.how = "the validator cannot create a pipe";
        return end;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        if (capture[0] >= 0) {
            close(capture[0]);
            close(capture[1]);
        }
        end.how = "the validator cannot fork";
        return end;
    }
    if (child == 0) {
        setpgid(0, 0);
        prepareDescriptors(output, capture[1]);
        _exit(body());
    }
    // Either side may run first: both make the child the leader of its group.
    setpgid(child, child);
    end.started = true;
    if (capture[1] >= 0) {
        close(capture[1]);
    }
    const auto deadline = deadlineAfter(timeoutSeconds);
    int status = 0;
    bool collected = false;
    while (!collected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            end.timedOut = true;
            break;
        }
        // The output is read while the child runs, so that it never blocks
        // on a full pipe; its end is looked for every few milliseconds.
        const int slice = static_cast<int>(std::min<long long>(left, 10));
        if (capture[0] >= 0) {
            pollfd waiting{capture[0], POLLIN, 0};
            if (poll(&waiting, 1, slice) > 0 && !readSome(capture[0], end)) {
                close(capture[0]);
                capture[0] = -1;
            }
        } else {
            poll(nullptr, 0, slice);
        }
        collected = waitpid(child, &status, WNOHANG) == child;
    }
    endEverything(child, collected, status);
    if (capture[0] >= 0) {
        // Nothing can write to the pipe any more: take what is left in it.
        fcntl(capture[0], F_SETFL, fcntl(capture[0], F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        ssize_t got = 0;
        while ((got = read(capture[0], buffer, sizeof buffer)) > 0) {
            keep(end, buffer, static_cast<std::size_t>(got));
        }
        close(capture[0]);
    }
    if (end.timedOut) {
        end.how = withinText(timeoutSeconds);
        return end;
    }
    end.how = describeStatus(status, end);
    return end;
}

#endif

} // namespace zintrel::host
