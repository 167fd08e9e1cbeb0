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

// The record's view of `mapping`; null, with the mapping closed, when there
// is no mapping or no view of it.
CrashRecord* viewOrClose(HANDLE mapping) {
    if (mapping == nullptr) {
        return nullptr;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(CrashRecord));
    if (view == nullptr) {
        CloseHandle(mapping);
    }
    return static_cast<CrashRecord*>(view);
}

} // namespace

std::optional<SharedCrashRecord> SharedCrashRecord::make(const std::string& name) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CrashRecord),
                                        mappingName(name).c_str());
    CrashRecord* view = viewOrClose(mapping);
    if (view == nullptr) {
        return std::nullopt;
    }
    return SharedCrashRecord(new (view) CrashRecord{}, mapping);
}

std::optional<SharedCrashRecord> SharedCrashRecord::open(const std::string& name) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName(name).c_str());
    CrashRecord* view = viewOrClose(mapping);
    if (view == nullptr) {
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
