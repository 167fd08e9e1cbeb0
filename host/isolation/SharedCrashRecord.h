#pragma once

#include "host/isolation/CrashRecord.h"

#include <optional>
#include <string>
#include <utility>

namespace zintrel::host {

// A CrashRecord in memory that the validator and a check's child share: on
// Linux an anonymous shared mapping the validator makes before it forks,
// which every child inherits; on Windows a named file mapping the
// validator makes and the child opens by that name.
class SharedCrashRecord {
public:
    // The validator's: a zeroed record, shared under `name` where the
    // platform needs a name. Nothing when the memory cannot be had.
    static std::optional<SharedCrashRecord> make(const std::string& name);
    // A Windows child's: the record the validator made under `name`.
    static std::optional<SharedCrashRecord> open(const std::string& name);

    SharedCrashRecord(SharedCrashRecord&& other) noexcept
        : view(std::exchange(other.view, nullptr)), mapping(std::exchange(other.mapping, nullptr)) {}
    SharedCrashRecord& operator=(SharedCrashRecord&& other) noexcept {
        std::swap(view, other.view);
        std::swap(mapping, other.mapping);
        return *this;
    }
    SharedCrashRecord(const SharedCrashRecord&) = delete;
    SharedCrashRecord& operator=(const SharedCrashRecord&) = delete;
    ~SharedCrashRecord();

    CrashRecord& record() noexcept { return *view; }
    // Before each child: nothing of the last one's left.
    void clear() noexcept { *view = CrashRecord{}; }

private:
    SharedCrashRecord(CrashRecord* view, void* mapping) noexcept : view(view), mapping(mapping) {}

    CrashRecord* view;
    void* mapping; // Windows: the mapping's handle
};

} // namespace zintrel::host
