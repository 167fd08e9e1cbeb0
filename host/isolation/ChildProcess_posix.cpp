#include "host/isolation/ChildProcess.h"

#include "host/isolation/FaultSurroundings.h"
#include "host/kit/ContractJournal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/ucontext.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zintrel::host {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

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
// error into the capture pipe; and no other descriptor of the validator's open.
void prepareDescriptors(int captureEnd) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
    }
    if (captureEnd >= 0) {
        dup2(captureEnd, 1);
        dup2(captureEnd, 2);
    }
    closeRange(3, 1 << 30);
}

// In the child, before any of the library's code runs: no signal it sends
// can reach the validator (`validator`, and its process group), so that it
// cannot stop the validator (SIGSTOP) or end it and leave the verdict
// unbounded. A filter of the kernel's refuses, with EPERM, kill aimed at the
// validator, at its group or at every process (-1); tkill, tgkill and the
// queued signals aimed at the validator; and a signal through a process
// descriptor, which may name any process. The child's own group, and every
// other process, it may signal as before; a library that stops itself is
// noticed by the validator as a stop. Where the kernel has no such filters
// the child runs without it.
void forbidSignallingTheValidator(pid_t validator) {
    const auto parent = static_cast<std::uint32_t>(validator);
    const auto parentGroup = static_cast<std::uint32_t>(-getpgid(validator));
    constexpr std::uint32_t everyProcess = 0xFFFFFFFFu;
    constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr auto call = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
    constexpr auto architecture = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
    constexpr auto firstArgument = static_cast<std::uint32_t>(offsetof(seccomp_data, args));
#if defined(SYS_pidfd_send_signal)
    constexpr std::uint32_t signalThroughDescriptor = SYS_pidfd_send_signal;
#else
    constexpr std::uint32_t signalThroughDescriptor = 424;
#endif
    // A jump from instruction `from` to instruction `to`, as BPF counts it.
    const auto jump = [](int from, int to) { return static_cast<std::uint8_t>(to - from - 1); };
    constexpr int killCall = 9;
    constexpr int otherCall = 14;
    constexpr int allow = 17;
    constexpr int refused = 18;
    sock_filter program[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, architecture),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, jump(1, 3), jump(1, 2)),
        /* 2 */ BPF_STMT(BPF_RET | BPF_K, refuse),
        /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, call),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, jump(4, killCall), 0),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tkill, jump(5, otherCall), 0),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, jump(6, otherCall), 0),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigqueueinfo, jump(7, otherCall), 0),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_tgsigqueueinfo, jump(8, otherCall), jump(8, 16)),
        // kill(pid, signal): not the validator, its group or every process.
        /* 9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, firstArgument),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, parent, jump(10, refused), 0),
        /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, parentGroup, jump(11, refused), 0),
        /* 12 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, everyProcess, jump(12, refused), 0),
        /* 13 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The others name the process (or the thread, by its id) first.
        /* 14 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, firstArgument),
        /* 15 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, parent, jump(15, refused), jump(15, allow)),
        /* 16 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, signalThroughDescriptor, jump(16, refused), jump(16, allow)),
        /* 17 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 18 */ BPF_STMT(BPF_RET | BPF_K, refuse),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0);
    }
}

// Reads what is there; false once the pipe is closed.
bool readSome(int pipe, ChildEnd& end) {
    char buffer[65536];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got > 0) {
        end.keep(buffer, static_cast<std::size_t>(got));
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
        end.signalled = true;
        end.code = static_cast<std::uint32_t>(signal);
        const char* name = strsignal(signal);
        return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    return "an unknown end";
}

} // namespace

void ChildProcess::adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

#if defined(__SANITIZE_ADDRESS__)
#define ZINTREL_SANITIZER_OWNS_SIGNALS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTREL_SANITIZER_OWNS_SIGNALS 1
#endif
#endif

#if !defined(ZINTREL_SANITIZER_OWNS_SIGNALS)
namespace {

// Where a crash is recorded, and the stack its handler runs on: prepared
// once in the child before the library's code runs, as a handler may
// neither allocate nor trust the stack that overflowed. Process-wide, as
// signal dispositions are.
CrashRecord* crashRecord = nullptr;
alignas(16) char handlerStack[64 * 1024];
// The thread that runs the check: its call is in the record already. Told
// apart by identity, as its journal lives on a stack the library may have
// overwritten.
pthread_t checkThread{};

// The faulting instruction and, for a page fault, whether it read, wrote or
// fetched an instruction (the error code's write and fetch bits); the
// thread's stack pointer is the answer.
std::uintptr_t recordMachine(const ucontext_t& machine, int signal, CrashRecord& into) noexcept {
    std::uintptr_t stackPointer = 0;
#if defined(__i386__)
    into.instruction = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_EIP]);
    stackPointer = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_ESP]);
    const auto error = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_ERR]);
    into.instructionKnown = 1;
#elif defined(__x86_64__)
    into.instruction = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_RIP]);
    stackPointer = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_RSP]);
    const auto error = static_cast<std::uintptr_t>(machine.uc_mcontext.gregs[REG_ERR]);
    into.instructionKnown = 1;
#else
    const std::uintptr_t error = 0;
#endif
    if (signal == SIGSEGV) {
        into.access = (error & 0x10) != 0  ? FaultAccess::execute
                      : (error & 0x2) != 0 ? FaultAccess::write
                                           : FaultAccess::read;
    }
    return stackPointer;
}

void recordCrash(int signal, siginfo_t* info, void* context) {
    CrashRecord& into = *crashRecord;
    into.code = static_cast<std::uint32_t>(signal);
    // A signal sent (abort's raise, a kill) has no faulting instruction.
    const bool fault = info != nullptr && info->si_code > 0 && signal != SIGABRT;
    std::uintptr_t stackPointer = 0;
    if (fault && context != nullptr) {
        stackPointer = recordMachine(*static_cast<const ucontext_t*>(context), signal, into);
        if (signal == SIGSEGV || signal == SIGBUS) {
            into.data = reinterpret_cast<std::uintptr_t>(info->si_addr);
            into.access = into.access == FaultAccess::none ? FaultAccess::read : into.access;
        }
    }
    into.caught = 1;
    if (into.instructionKnown != 0 && stackPointer != 0) {
        FaultSurroundings::record(into.instruction, stackPointer, into);
    }
    // Another thread's journal is read last: should its memory be gone too,
    // the fault is recorded already.
    if (pthread_equal(pthread_self(), checkThread) == 0) {
        into.thread = CrashThread::unrecorded;
        if (const ContractJournal* journal = ContractJournal::installed()) {
            into.otherCall = journal->callInFlight();
            into.thread = CrashThread::other;
        }
    }
    // The handler is reset: a fault comes again when it returns, a sent
    // signal is sent once more, and either ends the process as it would have.
    if (!fault) {
        raise(signal);
    }
}

} // namespace
#endif

void ChildProcess::quietCrashes(CrashRecord* record) {
#if !defined(ZINTREL_SANITIZER_OWNS_SIGNALS)
    if (record == nullptr) {
        return;
    }
    crashRecord = record;
    checkThread = pthread_self();
    stack_t alternate{};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    if (sigaltstack(&alternate, nullptr) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = &recordCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
#else
    (void)record;
#endif
}

void ChildProcess::endNow(std::uint32_t code) { std::_Exit(static_cast<int>(code)); }

std::uint32_t ChildProcess::abortCode() { return 134; }

bool ChildProcess::restartsProgram() noexcept { return false; }

ChildEnd ChildProcess::run(const ChildWork& work, double timeoutSeconds) {
    ChildEnd end;
    int capture[2] = {-1, -1};
    if (pipe2(capture, O_CLOEXEC) != 0) {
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
        forbidSignallingTheValidator(getppid());
        prepareDescriptors(capture[1]);
        _exit(work.body());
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
    int stopSignal = 0;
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
        collected = waitpid(child, &status, WNOHANG | WUNTRACED) == child;
        // A stopped child would never end by itself: it is ended now, and
        // told as stopped.
        if (collected && WIFSTOPPED(status)) {
            stopSignal = WSTOPSIG(status);
            collected = false;
            break;
        }
    }
    endEverything(child, collected, status);
    if (capture[0] >= 0) {
        // Nothing can write to the pipe any more: take what is left in it.
        fcntl(capture[0], F_SETFL, fcntl(capture[0], F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        ssize_t got = 0;
        while ((got = read(capture[0], buffer, sizeof buffer)) > 0) {
            end.keep(buffer, static_cast<std::size_t>(got));
        }
        close(capture[0]);
    }
    if (end.timedOut) {
        end.how = timeoutText(timeoutSeconds);
        return end;
    }
    if (stopSignal != 0) {
        end.signalled = true;
        end.code = static_cast<std::uint32_t>(stopSignal);
        const char* name = strsignal(stopSignal);
        end.how = "stopped by signal " + std::to_string(stopSignal) + " (" + (name != nullptr ? name : "unknown") + ")";
        return end;
    }
    end.how = describeStatus(status, end);
    return end;
}

} // namespace zintrel::host
