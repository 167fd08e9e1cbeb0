#include "host/isolation/ChildProcess.h"

#include "host/isolation/AllocationMonitor.h"
#include "host/isolation/FaultSurroundings.h"
#include "host/kit/ContractJournal.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <windows.h>

namespace zintrel::host {

namespace {

// The handles one child gets, and nothing else: created inheritable for it
// and closed here once it has started. Its standard output and error are a
// file of the validator's, not a pipe: under wine every write to a pipe is a
// round trip to the wine server (about 10 MB/s in writes of a few KiB), where
// a file is written as the host system writes it (hundreds of MB/s), so the
// time a check counts is the library's own. The validator reads the file
// once the child has ended: the first and the last bytes, and its size.
class ChildHandles {
public:
    explicit ChildHandles(const std::u16string& capturePath) : capture(capturePath) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
        constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        writeEnd = CreateFileW(wide(capture), GENERIC_WRITE, shareAll, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (writeEnd == INVALID_HANDLE_VALUE) {
            writeEnd = nullptr;
            return;
        }
        readEnd = CreateFileW(wide(capture), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY,
                              nullptr);
        if (readEnd == INVALID_HANDLE_VALUE) {
            readEnd = nullptr;
        }
        standardOutput = writeEnd;
        standardError = writeEnd;
    }
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;
    ~ChildHandles() {
        closeChildSide();
        close(readEnd);
        DeleteFileW(wide(capture));
    }

    bool usable() const { return input != INVALID_HANDLE_VALUE && readEnd != nullptr; }
    std::vector<HANDLE> passed() const {
        std::vector<HANDLE> handles;
        for (HANDLE handle : {input, standardOutput, standardError}) {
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
        standardOutput = standardError = nullptr;
    }
    // What the child printed, once nothing of it runs any more.
    void keepCaptured(ChildEnd& end) const {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(readEnd, &size) == 0 || size.QuadPart <= 0) {
            return;
        }
        const auto total = static_cast<std::uint64_t>(size.QuadPart);
        end.output = bytesAt(0, std::min<std::uint64_t>(total, ChildProcess::keptOutput));
        const std::uint64_t tail = std::min<std::uint64_t>(total, ChildProcess::keptTail);
        end.tail = bytesAt(total - tail, tail);
        end.outputBytes = total;
    }

    HANDLE input = nullptr;
    HANDLE standardOutput = nullptr;
    HANDLE standardError = nullptr;

private:
    static LPCWSTR wide(const std::u16string& path) { return reinterpret_cast<LPCWSTR>(path.c_str()); }
    static void close(HANDLE& handle) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = nullptr;
    }
    std::string bytesAt(std::uint64_t offset, std::uint64_t count) const {
        std::string bytes(static_cast<std::size_t>(count), '\0');
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (ReadFile(readEnd, bytes.data(), static_cast<DWORD>(count), &got, &at) == 0) {
            got = 0;
        }
        bytes.resize(got);
        return bytes;
    }

    std::u16string capture;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
};

// A capture file of its own in the temporary folder, for a child started
// without one named.
std::u16string temporaryCapture() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zcap", 0, name) == 0) {
        return u"zintrel-capture.tmp";
    }
    return reinterpret_cast<const char16_t*>(name);
}

// A job whose processes all end when it is closed, or terminated.
HANDLE killingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system closes the job's handle if the validator itself dies, so the child cannot outlive
    // it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Ends every process of the job and waits, a few seconds at most, until
// each has ended: ending them takes a moment (and wine counts a process out
// of the job before it has), and nothing the library started may outlive
// its check, nor write to the capture once it is read.
void endJob(HANDLE job) {
    struct ProcessList {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    std::vector<HANDLE> processes;
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) != 0) {
        const DWORD count = std::min<DWORD>(ids.list.NumberOfProcessIdsInList, 256);
        for (DWORD at = 0; at < count; ++at) {
            if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[at]))) {
                processes.push_back(process);
            }
        }
    }
    TerminateJobObject(job, 1);
    const DWORD deadline = GetTickCount() + 5000;
    for (HANDLE process : processes) {
        const DWORD now = GetTickCount();
        WaitForSingleObject(process, now < deadline ? deadline - now : 0);
        CloseHandle(process);
    }
}

std::string errorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

// Nothing is needed here: terminating the job in `run` also ends what the child started.
void ChildProcess::adoptOrphans() {}

namespace {

// Where a crash is recorded: set once, before the library's code runs, and
// only read by the handler. The handler runs on whatever the library left of
// the process: it stores words and ends it, and calls nothing that allocates.
CrashRecord* crashRecord = nullptr;
// The thread that runs the check: its call is in the record already. Told
// apart by identity, as its journal lives on a stack the library may have
// overwritten.
DWORD checkThread = 0;

// Every field the handler owns is written, none left to the zeroes the
// validator made: a library that writes to every handle value reaches the
// record's mapping too (wine lets a write to it land in the memory).
void record(const EXCEPTION_POINTERS& pointers, CrashRecord& into) noexcept {
    const EXCEPTION_RECORD& exception = *pointers.ExceptionRecord;
    into.code = static_cast<std::uint32_t>(exception.ExceptionCode);
    into.instruction = reinterpret_cast<std::uintptr_t>(exception.ExceptionAddress);
    into.instructionKnown = 1;
    into.access = FaultAccess::none;
    into.data = 0;
    into.thread = CrashThread::check;
    into.otherCall = CallInFlight{};
    into.faultImageBase = 0;
    into.faultImageFile[0] = '\0';
    into.calledFrom = 0;
    if (exception.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && exception.NumberParameters >= 2) {
        const ULONG_PTR how = exception.ExceptionInformation[0];
        into.access = how == 0 ? FaultAccess::read : how == 1 ? FaultAccess::write : FaultAccess::execute;
        into.data = static_cast<std::uintptr_t>(exception.ExceptionInformation[1]);
    }
    into.caught = 1;
    if (pointers.ContextRecord != nullptr) {
        FaultSurroundings::record(into.instruction, pointers.ContextRecord->Esp, into);
    }
    // Another thread's journal is read last: should its memory be gone too,
    // the fault is recorded already.
    if (GetCurrentThreadId() != checkThread) {
        into.thread = CrashThread::unrecorded;
        if (const ContractJournal* journal = ContractJournal::installed()) {
            into.otherCall = journal->callInFlight();
            into.thread = CrashThread::other;
        }
    }
}

LONG WINAPI endOnException(EXCEPTION_POINTERS* exception) {
    if (crashRecord != nullptr) {
        record(*exception, *crashRecord);
    }
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The common exception codes by name.
const char* exceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_IN_PAGE_ERROR: return "page not readable";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    case AllocationMonitor::runtimeOutOfMemoryCode:
        return "the C++ runtime could not raise an exception while memory was exhausted: on Windows a module must "
               "not throw then";
    default: return nullptr;
    }
}

} // namespace

void ChildProcess::quietCrashes(CrashRecord* record) {
    crashRecord = record;
    checkThread = GetCurrentThreadId();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&endOnException);
}

// Ends the process without running destructors, exit handlers or the libraries' detach code;
// `_Exit` is reached only if that call returns.
void ChildProcess::endNow(std::uint32_t code) {
    TerminateProcess(GetCurrentProcess(), code);
    std::_Exit(static_cast<int>(code));
}

std::uint32_t ChildProcess::abortCode() { return 3; }

bool ChildProcess::restartsProgram() noexcept { return true; }

ChildEnd ChildProcess::run(const ChildWork& work, double timeoutSeconds) {
    ChildEnd end;
    std::vector<wchar_t> program(32768);
    if (GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())) == 0) {
        end.how = "the validator cannot find its own program file";
        return end;
    }
    ChildHandles handles(work.capturePath.empty() ? temporaryCapture() : wideFromNarrow(work.capturePath));
    if (!handles.usable()) {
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
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.standardOutput;
    startup.StartupInfo.hStdError = handles.standardError;
    startup.lpAttributeList = list;
    // The arguments are UTF-8 and reach the child as UTF-16, which it reads
    // back with GetCommandLineW: no name or text passes an ANSI code page.
    const std::wstring programName = program.data();
    const std::u16string commandText = wideFromNarrow(
        quoted(narrowFromWide(std::u16string(programName.begin(), programName.end()))) + " " + work.arguments);
    std::wstring commandLine(commandText.begin(), commandText.end());
    PROCESS_INFORMATION child{};
    const BOOL created = CreateProcessW(program.data(), commandLine.data(), nullptr, nullptr, TRUE,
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
    ResumeThread(child.hThread);
    const double milliseconds = std::min(timeoutSeconds * 1000.0, static_cast<double>(INFINITE - 1));
    end.timedOut = WaitForSingleObject(child.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT;
    // Whatever the child started goes with it; then nothing holds the capture.
    endJob(job);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    // Nothing writes to the capture any more.
    handles.keepCaptured(end);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    if (end.timedOut) {
        end.how = timeoutText(timeoutSeconds);
        return end;
    }
    end.code = exitCode;
    // An exception code ends a process that crashed; anything else is an exit.
    end.exited = exitCode < 0xC0000000u;
    char text[80];
    const char* name = exceptionName(exitCode);
    if (end.exited) {
        std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(exitCode));
    } else {
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(exitCode));
    }
    end.how = text;
    if (!end.exited && name != nullptr) {
        end.how += std::string(" (") + name + ")";
    }
    return end;
}

} // namespace zintrel::host
