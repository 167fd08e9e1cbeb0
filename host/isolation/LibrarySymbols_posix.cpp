#include "host/isolation/LibrarySymbols.h"

#include <cstdio>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

namespace zintrel::host {

namespace {

// An ELF file opened for reading with libelf, closed with it.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (descriptor >= 0 && elf_version(EV_CURRENT) != EV_NONE) {
            elf = elf_begin(descriptor, ELF_C_READ, nullptr);
        }
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;
    ~ElfFile() {
        if (elf != nullptr) {
            elf_end(elf);
        }
        if (descriptor >= 0) {
            close(descriptor);
        }
    }

    Elf* get() const { return elf != nullptr && elf_kind(elf) == ELF_K_ELF ? elf : nullptr; }

private:
    int descriptor;
    Elf* elf = nullptr;
};

// Whether a symbol names code or a place in it: a function, or a label an
// assembly source defines, never a section's, a file's or an undefined one.
bool namesCode(const GElf_Sym& symbol) {
    const int type = GELF_ST_TYPE(symbol.st_info);
    return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE && symbol.st_value != 0 &&
           (type == STT_FUNC || type == STT_NOTYPE || type == STT_GNU_IFUNC);
}

void addSymbolsOf(Elf* elf, std::vector<LibrarySymbols::Symbol>& into) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr ||
            (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM) || header.sh_entsize == 0) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        const auto count = static_cast<int>(header.sh_size / header.sh_entsize);
        for (int at = 0; data != nullptr && at < count; ++at) {
            GElf_Sym symbol;
            if (gelf_getsym(data, at, &symbol) == nullptr || !namesCode(symbol)) {
                continue;
            }
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name != nullptr && *name != '\0') {
                into.push_back(
                    {static_cast<std::uintptr_t>(symbol.st_value), static_cast<std::uintptr_t>(symbol.st_size), name});
            }
        }
    }
}

// Where the system keeps the detached debug file of the file with `elf`'s
// build id ("/usr/lib/debug/.build-id/ab/cdef....debug"); empty without one.
std::string debugFileOf(Elf* elf) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_NOTE) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        GElf_Nhdr note;
        std::size_t at = 0;
        std::size_t nameAt = 0;
        std::size_t descriptionAt = 0;
        while (data != nullptr && (at = gelf_getnote(data, at, &note, &nameAt, &descriptionAt)) > 0) {
            if (note.n_type != NT_GNU_BUILD_ID || note.n_descsz < 2) {
                continue;
            }
            const auto* id = static_cast<const unsigned char*>(data->d_buf) + descriptionAt;
            std::string path = "/usr/lib/debug/.build-id/";
            char digits[3];
            for (std::size_t byte = 0; byte < note.n_descsz; ++byte) {
                std::snprintf(digits, sizeof digits, "%02x", id[byte]);
                path += digits;
                if (byte == 0) {
                    path += '/';
                }
            }
            return path + ".debug";
        }
    }
    return "";
}

} // namespace

LibrarySymbols LibrarySymbols::read(const std::string& path) {
    std::vector<Symbol> found;
    const ElfFile file(path);
    if (file.get() == nullptr) {
        return LibrarySymbols(std::move(found));
    }
    addSymbolsOf(file.get(), found);
    // A system library is shipped stripped to its dynamic symbols, which
    // leave its inner functions (memcpy's variants) unnamed: its debug file,
    // where one is installed, names them.
    const std::string debugFile = debugFileOf(file.get());
    if (!debugFile.empty()) {
        const ElfFile debug(debugFile);
        if (debug.get() != nullptr) {
            addSymbolsOf(debug.get(), found);
        }
    }
    return LibrarySymbols(std::move(found));
}

} // namespace zintrel::host
