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
        reading->end->keep(buffer, got);
    }
    return 0;
}

// The handles one child gets, and nothing else: created inheritable for it
// and closed here once it has started.
class ChildHandles {
public:
    ChildHandles() {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
        if (CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20) != 0) {
            SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
            standardOutput = writeEnd;
            standardError = writeEnd;
        }
    }
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;
    ~ChildHandles() {
        closeChildSide();
        close(readEnd);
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

    HANDLE input = nullptr;
    HANDLE standardOutput = nullptr;
    HANDLE standardError = nullptr;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;

private:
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

std::string errorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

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
    ChildHandles handles;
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
    CaptureReading reading{handles.readEnd, &end};
    HANDLE reader = CreateThread(nullptr, 0, &readCapture, &reading, 0, nullptr);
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
