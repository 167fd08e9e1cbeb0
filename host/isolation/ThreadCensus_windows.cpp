/*
 * Lists this process's other live threads from a system snapshot and names where each one started.
 * othersRunning filters the snapshot, asks startAddressOf for each thread's start, and has placeOf
 * turn that address into a module and offset. A start the system will not tell is 0 and is
 * reported as an unknown place, so the thread still counts.
 */
#include "host/isolation/ThreadCensus.h"

#include "host/kit/TextConversion.h"

#include <cstdio>
#include <windows.h>
#include <tlhelp32.h>

namespace zintrel::host {

namespace {

// The thread information class that answers a thread's start address as
// CreateThread was given it.
constexpr ULONG querySetWin32StartAddress = 9;
using QueryThread = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

std::uintptr_t startAddressOf(HANDLE thread) {
    // Looked up at run time and kept for later calls; a failed lookup leaves it null, which the
    // next check turns into 0.
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    PVOID start = nullptr;
    if (query == nullptr || query(thread, querySetWin32StartAddress, &start, sizeof start, nullptr) != 0) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(start);
}

// "msvcrt.dll+0x2a4b0" for an address inside a loaded module, else the address.
std::string placeOf(std::uintptr_t address) {
    char text[64];
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH];
    // The flags make the call read its second argument as an address rather than a name, and leave
    // the module's reference count alone, so naming a place never keeps a library loaded.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module) != 0 &&
        GetModuleFileNameW(module, name, MAX_PATH) != 0) {
        std::u16string path(reinterpret_cast<const char16_t*>(name));
        const std::size_t slash = path.find_last_of(u"\\/");
        // A module's handle is its base address: with a base of 0x10000000, address 0x1002a4b0
        // gives "+0x2a4b0".
        std::snprintf(text, sizeof text, "+0x%lx",
                      static_cast<unsigned long>(address - reinterpret_cast<std::uintptr_t>(module)));
        return narrowFromWide(slash == std::u16string::npos ? path : path.substr(slash + 1)) + text;
    }
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(address));
    return text;
}

} // namespace

void ThreadCensus::noteStart(const void*) noexcept {}

void ThreadCensus::keepLoaded(std::uintptr_t addressInImage) noexcept {
    HMODULE module = nullptr;
    // A pinned module stays loaded until the process ends, however often it is freed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(addressInImage), &module);
}

std::vector<LingeringThread> ThreadCensus::othersRunning() {
    std::vector<LingeringThread> found;
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more != 0; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) {
            continue;
        }
        // The query right serves startAddressOf, the synchronize right the wait below. A thread
        // that cannot be opened is left out of the list.
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;
        }
        // A thread that has ended may linger in a snapshot while handles on it are open.
        if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
            const std::uintptr_t start = startAddressOf(thread);
            found.push_back({entry.th32ThreadID, start != 0 ? placeOf(start) : "an unknown place"});
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace zintrel::host
