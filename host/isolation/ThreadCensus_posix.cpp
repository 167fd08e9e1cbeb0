#include "host/isolation/ThreadCensus.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace zintrel::host {

namespace {

// Where threads started, by thread id, as the program's pthread_create noted
// it: a slot per id modulo the table's size, a later thread taking the slot
// of an earlier one (whose start is then unknown). Words only, written by
// the new thread before its routine runs.
struct NotedStart {
    std::atomic<long> thread{0};
    std::atomic<std::uintptr_t> routine{0};
};
std::array<NotedStart, 1024> notedStarts;

long threadId() noexcept { return static_cast<long>(syscall(SYS_gettid)); }

// The routine thread `id` started at, or 0.
std::uintptr_t startOf(long id) noexcept {
    const NotedStart& noted = notedStarts[static_cast<std::size_t>(id) % notedStarts.size()];
    const std::uintptr_t routine = noted.routine.load(std::memory_order_acquire);
    return noted.thread.load(std::memory_order_acquire) == id ? routine : 0;
}

// "libc.so.6+0x7a2b0" for an address inside a loaded file, else the address.
std::string placeOf(std::uintptr_t address) {
    char text[64];
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(address), &found) != 0 && found.dli_fname != nullptr &&
        found.dli_fbase != nullptr) {
        // The program itself has no name in the loader's list.
        char program[4096] = "";
        const char* name = found.dli_fname;
        if (*name == '\0') {
            const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
            program[length > 0 ? length : 0] = '\0';
            name = program;
        }
        const char* slash = std::strrchr(name, '/');
        std::snprintf(text, sizeof text, "+0x%lx",
                      static_cast<unsigned long>(address - reinterpret_cast<std::uintptr_t>(found.dli_fbase)));
        return std::string(slash != nullptr ? slash + 1 : name) + text;
    }
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(address));
    return text;
}

// Whether /proc/self/task/ID/stat shows the thread ended (a zombie or dead).
bool ended(const char* id) {
    const std::string path = std::string("/proc/self/task/") + id + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return true;
    }
    char stat[512];
    const std::size_t got = std::fread(stat, 1, sizeof stat - 1, file);
    std::fclose(file);
    stat[got] = '\0';
    // "tid (name) state ...": the name may hold anything.
    const char* nameEnd = std::strrchr(stat, ')');
    return nameEnd != nullptr && (nameEnd[1] == ' ') && (nameEnd[2] == 'Z' || nameEnd[2] == 'X');
}

} // namespace

void ThreadCensus::noteStart(const void* routine) noexcept {
    const long id = threadId();
    NotedStart& noted = notedStarts[static_cast<std::size_t>(id) % notedStarts.size()];
    noted.thread.store(0, std::memory_order_release);
    noted.routine.store(reinterpret_cast<std::uintptr_t>(routine), std::memory_order_release);
    noted.thread.store(id, std::memory_order_release);
}

void ThreadCensus::keepLoaded(std::uintptr_t addressInImage) noexcept {
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(addressInImage), &found) != 0 && found.dli_fname != nullptr &&
        *found.dli_fname != '\0') {
        dlopen(found.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

std::vector<LingeringThread> ThreadCensus::othersRunning() {
    std::vector<LingeringThread> found;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return found;
    }
    const long self = threadId();
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id == self || ended(entry->d_name)) {
            continue;
        }
        const std::uintptr_t routine = startOf(id);
        found.push_back({static_cast<std::uint64_t>(id),
                         routine != 0 ? placeOf(routine) : "an unknown place (not through pthread_create)"});
    }
    closedir(tasks);
    return found;
}

} // namespace zintrel::host
