/*
 * Backs the record with pages from mmap, which the destructor gives back with munmap; the mapping
 * handle stays null here.
 */
#include "host/isolation/SharedCrashRecord.h"

#include <new>
#include <sys/mman.h>

namespace zintrel::host {

std::optional<SharedCrashRecord> SharedCrashRecord::make(const std::string&) {
    void* memory = mmap(nullptr, sizeof(CrashRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return std::nullopt;
    }
    return SharedCrashRecord(new (memory) CrashRecord{}, nullptr);
}

// A forked child has the validator's mapping already.
std::optional<SharedCrashRecord> SharedCrashRecord::open(const std::string&) { return std::nullopt; }

SharedCrashRecord::~SharedCrashRecord() {
    // A moved-from object holds a null view, so the pages are unmapped once.
    if (view != nullptr) {
        munmap(view, sizeof(CrashRecord));
    }
}

} // namespace zintrel::host
