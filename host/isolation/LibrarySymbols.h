#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// The code symbols a library's own file names, read by the validator after
// a child is gone, to tell an address in the library by the function that
// holds it. Offsets count from the image's base, as ImageSpan's do: an
// ELF file's symbol values (its .symtab and .dynsym, and the symbol table
// of a detached debug file its build id names); a PE file's relative
// virtual addresses (its export table and, where the linker kept one, its
// COFF symbol table).
class LibrarySymbols {
public:
    struct Symbol {
        std::uintptr_t offset = 0;
        std::uintptr_t size = 0; // 0: not known (a PE file's, an assembly label)
        std::string name;        // as the file has it; a C++ name mangled
    };

    // What the file at `path` names; no symbols when it cannot be read.
    static LibrarySymbols read(const std::string& path);
    explicit LibrarySymbols(std::vector<Symbol> symbols);

    // The function holding `offset`, as "name+0x1f" ("name" at its start):
    // the nearest symbol at or below it, unless that symbol's known size
    // ends before it. Nothing when no symbol holds it. A C++ name is given
    // short, its last two parts without templates' arguments or the
    // parameters ("GuiInstance<...>::pinChanged"), and any name at most 40
    // characters, cut at its start, so that it stays one word of a line.
    std::optional<std::string> nameOf(std::uintptr_t offset) const;

    bool empty() const noexcept { return symbols.empty(); }

private:
    std::vector<Symbol> symbols; // by offset
};

} // namespace zintrel::host
