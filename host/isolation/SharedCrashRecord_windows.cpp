#include "host/isolation/SharedCrashRecord.h"

#include "host/kit/TextConversion.h"

#include <new>
#include <windows.h>

namespace zintrel::host {

namespace {

std::wstring mappingName(const std::string& name) {
    const std::u16string wide = wideFromNarrow("Local\\" + name);
    return std::wstring(wide.begin(), wide.end());
}

CrashRecord* viewOf(HANDLE mapping) {
    return static_cast<CrashRecord*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(CrashRecord)));
}

} // namespace

std::optional<SharedCrashRecord> SharedCrashRecord::make(const std::string& name) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CrashRecord),
                                        mappingName(name).c_str());
    if (mapping == nullptr) {
        return std::nullopt;
    }
    CrashRecord* view = viewOf(mapping);
    if (view == nullptr) {
        CloseHandle(mapping);
        return std::nullopt;
    }
    return SharedCrashRecord(new (view) CrashRecord{}, mapping);
}

std::optional<SharedCrashRecord> SharedCrashRecord::open(const std::string& name) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName(name).c_str());
    if (mapping == nullptr) {
        return std::nullopt;
    }
    CrashRecord* view = viewOf(mapping);
    if (view == nullptr) {
        CloseHandle(mapping);
        return std::nullopt;
    }
    // The validator made and zeroed it: the child only writes.
    return SharedCrashRecord(view, mapping);
}

SharedCrashRecord::~SharedCrashRecord() {
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
    if (mapping != nullptr) {
        CloseHandle(static_cast<HANDLE>(mapping));
    }
}

} // namespace zintrel::host
