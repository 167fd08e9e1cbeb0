#include "host/isolation/FaultSurroundings.h"

#include "host/isolation/ReturnAddressScan.h"

#include <windows.h>

namespace zintrel::host {

namespace {

// The executable sections of the library's image, from its headers in
// memory, each checked to lie inside the image.
std::size_t codeRangesOf(const ImageSpan& image, CodeRange* into) noexcept {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.base);
    if (image.size < 4096 || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        static_cast<std::uintptr_t>(dos->e_lfanew) > 4096 - sizeof(IMAGE_NT_HEADERS)) {
        return 0;
    }
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    const auto tableEnd = reinterpret_cast<std::uintptr_t>(section + headers->FileHeader.NumberOfSections);
    if (headers->Signature != IMAGE_NT_SIGNATURE || tableEnd > image.base + 4096) {
        return 0;
    }
    std::size_t count = 0;
    for (WORD at = 0; at < headers->FileHeader.NumberOfSections && count < ReturnAddressScan::mostRanges; ++at) {
        const IMAGE_SECTION_HEADER& header = section[at];
        const std::uintptr_t size = header.Misc.VirtualSize;
        if ((header.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && header.VirtualAddress < image.size &&
            size <= image.size - header.VirtualAddress) {
            into[count++] = CodeRange{image.base + header.VirtualAddress, image.base + header.VirtualAddress + size};
        }
    }
    return count;
}

// The module holding `instruction`: its base and its file's path in UTF-8.
void recordFaultingModule(std::uintptr_t instruction, CrashRecord& into) noexcept {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(instruction), &module) == 0) {
        return;
    }
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const int written = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), into.faultImageFile,
                                            sizeof into.faultImageFile - 1, nullptr, nullptr);
    if (written <= 0) {
        return;
    }
    into.faultImageFile[written] = '\0';
    into.faultImageBase = reinterpret_cast<std::uintptr_t>(module);
}

} // namespace

void FaultSurroundings::find(std::uintptr_t instruction, std::uintptr_t, const ImageSpan& image, CrashRecord& into,
                             Surroundings& found) noexcept {
    recordFaultingModule(instruction, into);
    found.codeCount = codeRangesOf(image, found.code);
    // The filter runs on the faulting thread: its stack's bounds are its
    // own, the thread information block's StackBase and StackLimit (fs:4,
    // fs:8), between which every page is committed.
    __asm__("movl %%fs:4, %0\n\tmovl %%fs:8, %1" : "=r"(found.stackHigh), "=r"(found.stackLow));
}

} // namespace zintrel::host
