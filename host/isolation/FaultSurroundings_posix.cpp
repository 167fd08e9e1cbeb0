#include "host/isolation/FaultSurroundings.h"

#include "host/isolation/ReturnAddressScan.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

namespace zintrel::host {

namespace {

// One line of /proc/self/maps: "f7d00000-f7d1c000 r-xp 0001c000 08:01 1234   /usr/lib/libc.so.6".
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false;
    bool executable = false;
    unsigned long inode = 0;
    const char* path = ""; // into the line
};

// Reads a hexadecimal number at `text`, moving past it.
std::uintptr_t hexNumber(const char*& text) noexcept {
    std::uintptr_t value = 0;
    for (;; ++text) {
        const char c = *text;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return value;
        }
        value = value << 4 | static_cast<std::uintptr_t>(digit);
    }
}

void skipField(const char*& text) noexcept {
    while (*text != '\0' && *text != ' ') {
        ++text;
    }
    while (*text == ' ') {
        ++text;
    }
}

bool parsed(const char* line, Mapping& into) noexcept {
    const char* at = line;
    into.start = hexNumber(at);
    if (*at++ != '-') {
        return false;
    }
    into.end = hexNumber(at);
    if (*at++ != ' ' || at[0] == '\0' || at[1] == '\0' || at[2] == '\0') {
        return false;
    }
    into.readable = at[0] == 'r';
    into.executable = at[2] == 'x';
    skipField(at); // the permissions
    skipField(at); // the file offset
    skipField(at); // the device
    into.inode = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        into.inode = into.inode * 10 + static_cast<unsigned long>(*at - '0');
    }
    while (*at == ' ') {
        ++at;
    }
    into.path = at;
    return true;
}

// What the handler looks for in the mappings, line by line.
struct MappingSearch {
    std::uintptr_t instruction = 0;
    std::uintptr_t stackPointer = 0;
    ImageSpan image;
    CrashRecord& into;
    // The stack pointer's mapping when it is readable, and the library's
    // code mappings.
    FaultSurroundings::Surroundings& found;

    // The start of the run of mappings of one file the line being read is
    // in: the file's image base, as its first mapping comes first.
    std::uintptr_t fileStart = 0;
    unsigned long fileInode = 0;

    void take(const Mapping& mapping) noexcept {
        if (mapping.inode == 0 || mapping.inode != fileInode) {
            fileStart = mapping.start;
        }
        fileInode = mapping.inode;
        if (mapping.start <= instruction && instruction < mapping.end && mapping.path[0] != '\0') {
            into.faultImageBase = fileStart;
            std::size_t length = 0;
            for (; mapping.path[length] != '\0' && length + 1 < sizeof into.faultImageFile; ++length) {
                into.faultImageFile[length] = mapping.path[length];
            }
            into.faultImageFile[length] = '\0';
        }
        if (mapping.start <= stackPointer && stackPointer < mapping.end && mapping.readable) {
            found.stackLow = mapping.start;
            found.stackHigh = mapping.end;
        }
        if (mapping.executable && mapping.readable && image.contains(mapping.start) &&
            found.codeCount < ReturnAddressScan::mostRanges) {
            found.code[found.codeCount++] = CodeRange{mapping.start, mapping.end};
        }
    }
};

void readMappings(MappingSearch& search) noexcept {
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return;
    }
    char chunk[4096];
    char line[512];
    std::size_t length = 0;
    while (true) {
        const ssize_t got = read(maps, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got; ++at) {
            if (chunk[at] != '\n') {
                // A longer line keeps its start: its path is cut.
                if (length + 1 < sizeof line) {
                    line[length++] = chunk[at];
                }
                continue;
            }
            line[length] = '\0';
            Mapping mapping;
            if (parsed(line, mapping)) {
                search.take(mapping);
            }
            length = 0;
        }
    }
    close(maps);
}

} // namespace

void FaultSurroundings::find(std::uintptr_t instruction, std::uintptr_t stackPointer, const ImageSpan& image,
                             CrashRecord& into, Surroundings& found) noexcept {
    MappingSearch search{instruction, stackPointer, image, into, found};
    readMappings(search);
}

} // namespace zintrel::host
