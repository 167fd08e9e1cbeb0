/*
 * Runs one check and turns however it ends into a CheckResult. run() times it and calls either
 * runHere, which maps exceptions to outcomes, or runIsolated, which does the same work in a child
 * process. The child sends its result as one encoded line through a pipe; the parent decodes it,
 * and without such a line reports a crash from the process status. A child past the timeout is
 * killed and its output ignored. The Windows half restarts the program and enters through
 * runAsSandbox, while the other half forks and calls runHere directly.
 */
#include "host/CheckRunner.h"

#include "host/CheckFailure.h"
#include "host/CheckSkipped.h"
#include "host/LibraryFault.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Leaves expected and got empty and the time at 0; callers fill in the former, run() the latter.
CheckResult resultOf(const Check& check, CheckOutcome outcome, std::string message) {
    CheckResult result;
    result.name = check.name;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

// %g drops trailing zeros: 10.0 gives "10 s" and 0.5 gives "0.5 s".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

} // namespace

CheckResult CheckRunner::runHere(const Check& check, const std::string& libraryPath, std::uint64_t seed) {
    CheckContext context(libraryPath, seed, check.name);
    try {
        check.run(context);
        return resultOf(check, CheckOutcome::pass, context.notes());
    } catch (const CheckFailure& failure) {
        CheckResult result = resultOf(check, CheckOutcome::fail, failure.what());
        result.expected = failure.expected();
        result.got = failure.got();
        return result;
    } catch (const CheckSkipped& skipped) {
        return resultOf(check, CheckOutcome::skip, skipped.what());
    } catch (const LibraryFault& fault) {
        CheckResult result = resultOf(check, CheckOutcome::fail, fault.what());
        result.expected = "nothing escapes the library";
        result.got = "an exception";
        return result;
    } catch (const std::exception& error) {
        // Kept last, so that any type above that derives from std::exception still reaches its own
        // handler.
        return resultOf(check, CheckOutcome::fail, std::string("the check could not go on: ") + error.what());
    }
}

CheckResult CheckRunner::run(const Check& check) const {
    const auto start = Clock::now();
    CheckResult result = settings.inProcess ? runHere(check, settings.libraryPath, settings.seed) : runIsolated(check);
    // A decoded result carries the name the child wrote; the check's own name replaces it.
    result.name = check.name;
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Rounds to whole microseconds: 12.34567 ms becomes 12345.67, plus 0.5 and cut to 12346, then
    // 12.346. In an isolated run the time includes starting and ending the child.
    result.milliseconds = static_cast<double>(static_cast<long long>(took * 1000.0 + 0.5)) / 1000.0;
    return result;
}

#if defined(_WIN32)

namespace {

// What the child writes when it is going down: plain calls only, as the
// process may be in no state to do more.
void writeRaw(const std::string& text) {
    DWORD written = 0;
    // Goes past the stdio buffers, which TerminateProcess in reportDeath would leave unflushed.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Set before the handlers are installed, because neither of them is passed the name of the check.
std::string sandboxCheckName;

// The line must be written before the process ends itself. The parent looks for that line first,
// so the exit code only shows when no line can be decoded.
void reportDeath(const std::string& how, UINT exitCode) {
    CheckResult result;
    result.name = sandboxCheckName;
    result.outcome = CheckOutcome::crash;
    result.message = how;
    writeRaw(result.encode());
    TerminateProcess(GetCurrentProcess(), exitCode);
}

LONG WINAPI reportUnhandledException(EXCEPTION_POINTERS* exception) {
    char text[96];
    // An access violation, for example, reads "exception 0xC0000005 at" and the faulting
    // instruction's address.
    std::snprintf(text, sizeof text, "exception 0x%08lX at %p",
                  static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                  exception->ExceptionRecord->ExceptionAddress);
    reportDeath(text, exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void reportTerminate() {
    reportDeath("std::terminate: an exception reached a function that may not throw, or none caught it", 3);
}

// Keeps a path with spaces together as one argument. Quotes inside are not escaped, so the
// argument must not contain any.
std::string quoted(const std::string& argument) { return "\"" + argument + "\""; }

std::string readAll(HANDLE pipe) {
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the pipe is empty and every write handle is closed, so the parent has to
    // close its own write end before calling this.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        output.append(buffer, got);
    }
    return output;
}

} // namespace

int CheckRunner::runAsSandbox(const std::string& checkName, const std::string& libraryPath, std::uint64_t seed) {
    // Without this, a system error dialog could hold the child open until the timeout. The mode
    // and both handlers are set before runHere, so they are in place when the library is loaded.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    sandboxCheckName = checkName;
    SetUnhandledExceptionFilter(&reportUnhandledException);
    std::set_terminate(&reportTerminate);
    const Check* check = CheckSuite::find(checkName);
    if (check == nullptr) {
        std::fprintf(stderr, "zintrel-host: no check named %s\n", checkName.c_str());
        // No result line is written here, so the parent reports a crash with exit code 0x00000002.
        return 2;
    }
    writeRaw(runHere(*check, libraryPath, seed).encode());
    return 0;
}

CheckResult CheckRunner::runIsolated(const Check& check) const {
    char program[MAX_PATH];
    if (GetModuleFileNameA(nullptr, program, sizeof program) == 0) {
        return resultOf(check, CheckOutcome::fail, "the validator cannot find its own program file");
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // The parent reads only after the child has ended, so a buffer of 1 MiB is requested to hold
    // what the child writes meanwhile.
    if (CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20) == 0) {
        return resultOf(check, CheckOutcome::fail, "the validator cannot create a pipe");
    }
    // Both ends were created inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The seed goes along so that the child makes the same random choices as a run in this
    // process. The string is not const because CreateProcessA takes a writable buffer.
    std::string commandLine = quoted(program) + " --sandbox-check " + quoted(check.name) + " --seed " +
                              std::to_string(settings.seed) + " " + quoted(settings.libraryPath);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    // Error output shares the pipe, so the result line may sit among other text; decode looks for
    // its marker.
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &child);
    // While this copy stays open, readAll would never see the end of the pipe.
    CloseHandle(writeEnd);
    if (started == 0) {
        CloseHandle(readEnd);
        return resultOf(check, CheckOutcome::fail, "the validator cannot start itself again for the check");
    }
    const auto timeout = static_cast<DWORD>(settings.timeoutSeconds * 1000.0);
    const DWORD waited = WaitForSingleObject(child.hProcess, timeout);
    if (waited == WAIT_TIMEOUT) {
        TerminateProcess(child.hProcess, 1);
        // TerminateProcess only starts the ending; this wait makes sure the child is gone before
        // its exit code and output are read.
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const std::string output = readAll(readEnd);
    CloseHandle(readEnd);
    if (waited == WAIT_TIMEOUT) {
        return resultOf(check, CheckOutcome::timeout, "no result within " + seconds(settings.timeoutSeconds));
    }
    // A decoded line wins over the exit code: a child that reported its result and then died while
    // shutting down keeps the reported outcome.
    if (auto result = CheckResult::decode(output)) {
        return *result;
    }
    char text[96];
    std::snprintf(text, sizeof text, "the check's process ended with exit code 0x%08lX and no result",
                  static_cast<unsigned long>(exitCode));
    return resultOf(check, CheckOutcome::crash, text);
}

#else

namespace {

// The child's channel to the validator, for a terminate on its way down.
int resultChannel = -1;
// Set with resultChannel only in the forked child, for a terminate handler that takes no
// arguments.
const Check* runningCheck = nullptr;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from where it stopped. An
        // error ends it silently, and the parent then works with what arrived.
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void reportTerminate() {
    if (resultChannel >= 0 && runningCheck != nullptr) {
        writeAll(resultChannel, resultOf(*runningCheck, CheckOutcome::crash,
                                         "std::terminate: an exception reached a function that may not throw, or "
                                         "none caught it")
                                    .encode());
    }
    // Ends the process without exit handlers or a flush of the stdio buffers inherited from the
    // parent.
    _exit(134);
}

// Words a waitpid status for a child that left no result; on Linux, signal 11 gives "signal 11
// (Segmentation fault)".
std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    if (WIFEXITED(status)) {
        return "the check's process exited with status " + std::to_string(WEXITSTATUS(status)) + " and no result";
    }
    return "the check's process ended without a result";
}

} // namespace

int CheckRunner::runAsSandbox(const std::string& checkName, const std::string& libraryPath, std::uint64_t seed) {
    const Check* check = CheckSuite::find(checkName);
    if (check == nullptr) {
        std::fprintf(stderr, "zintrel-host: no check named %s\n", checkName.c_str());
        return 2;
    }
    std::fputs(runHere(*check, libraryPath, seed).encode().c_str(), stdout);
    return 0;
}

CheckResult CheckRunner::runIsolated(const Check& check) const {
    int channel[2];
    if (pipe(channel) != 0) {
        return resultOf(check, CheckOutcome::fail, "the validator cannot create a pipe");
    }
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return resultOf(check, CheckOutcome::fail, "the validator cannot fork");
    }
    if (child == 0) {
        close(channel[0]);
        resultChannel = channel[1];
        // The pointer stays good in the child, since fork copies the parent's memory.
        runningCheck = &check;
        std::set_terminate(&reportTerminate);
        writeAll(channel[1], runHere(check, settings.libraryPath, settings.seed).encode());
        // The child must not return into the caller's code, where it would carry on as a second
        // validator.
        _exit(0);
    }
    // With this copy open, read would not report the end of the channel after the child's death.
    close(channel[1]);
    std::string output;
    const auto deadline = Clock::now() + std::chrono::duration<double>(settings.timeoutSeconds);
    bool timedOut = false;
    while (true) {
        // Cut to whole milliseconds, so less than 1 ms left counts as timed out. It is worked out
        // anew each round, so a child that keeps writing cannot extend its time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{channel[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0) {
            continue; // interrupted
        }
        if (ready == 0) {
            continue; // the deadline is checked above
        }
        char buffer[4096];
        // Called only after poll reports something, so a silent child cannot block the parent here
        // past the deadline.
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) {
            break; // the child closed its end: done or dead
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    if (timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    // Collects the child on every path, killed or not, so that no zombie process is left behind.
    waitpid(child, &status, 0);
    if (timedOut) {
        return resultOf(check, CheckOutcome::timeout, "no result within " + seconds(settings.timeoutSeconds));
    }
    if (auto result = CheckResult::decode(output)) {
        return *result;
    }
    return resultOf(check, CheckOutcome::crash, describeEnd(status));
}

#endif

} // namespace zintrel::host
