#include "host/isolation/LibrarySymbols.h"

#include "host/kit/TextConversion.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace zintrel::host {

namespace {

// A PE file's bytes, read with bounds: a word past the end reads as 0 and
// a text past it as empty, so that a damaged file names nothing rather than
// being read out of bounds.
class PeBytes {
public:
    explicit PeBytes(std::vector<char> bytes) : bytes(std::move(bytes)) {}

    std::uint32_t word(std::size_t at) const { return little(at, 4); }
    std::uint32_t half(std::size_t at) const { return little(at, 2); }
    std::uint32_t byte(std::size_t at) const { return little(at, 1); }
    // The zero-ended text at `at`, no longer than `most`.
    std::string text(std::size_t at, std::size_t most) const {
        if (at >= bytes.size()) {
            return "";
        }
        const std::size_t length = strnlen(bytes.data() + at, std::min(most, bytes.size() - at));
        return std::string(bytes.data() + at, length);
    }

private:
    std::uint32_t little(std::size_t at, std::size_t count) const {
        if (at > bytes.size() || bytes.size() - at < count) {
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t index = count; index-- > 0;) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
        }
        return value;
    }

    std::vector<char> bytes;
};

struct PeSection {
    std::uint32_t address = 0; // relative virtual address
    std::uint32_t size = 0;    // of its bytes in the file
    std::uint32_t fileOffset = 0;
    bool code = false;
};

constexpr std::uint32_t executableSection = 0x20000000;
constexpr std::size_t longestName = 512;

// The file offset of a relative virtual address; 0 when no section holds it.
std::size_t fileOffsetOf(std::uint32_t address, const std::vector<PeSection>& sections) {
    for (const PeSection& section : sections) {
        if (address >= section.address && address - section.address < section.size) {
            return section.fileOffset + (address - section.address);
        }
    }
    return 0;
}

// The export table's names: each export's address, unless it forwards to
// another library's (an address inside the table itself).
void addExports(const PeBytes& pe, std::size_t optionalHeader, const std::vector<PeSection>& sections,
                std::vector<LibrarySymbols::Symbol>& into) {
    const std::uint32_t tableAddress = pe.word(optionalHeader + 96);
    const std::uint32_t tableSize = pe.word(optionalHeader + 100);
    const std::size_t table = fileOffsetOf(tableAddress, sections);
    if (table == 0) {
        return;
    }
    const std::uint32_t names = pe.word(table + 24);
    const std::size_t functions = fileOffsetOf(pe.word(table + 28), sections);
    const std::size_t nameAddresses = fileOffsetOf(pe.word(table + 32), sections);
    const std::size_t ordinals = fileOffsetOf(pe.word(table + 36), sections);
    for (std::uint32_t at = 0; at < names && at < 65536; ++at) {
        const std::uint32_t ordinal = pe.half(ordinals + 2 * at);
        const std::uint32_t address = pe.word(functions + 4 * ordinal);
        const bool forwarded = address >= tableAddress && address - tableAddress < tableSize;
        const std::string name = pe.text(fileOffsetOf(pe.word(nameAddresses + 4 * at), sections), longestName);
        if (address != 0 && !forwarded && !name.empty()) {
            into.push_back({address, 0, name});
        }
    }
}

// The COFF symbol table a linker may keep: the functions and labels in
// executable sections, without the C compiler's leading underscore.
void addCoffSymbols(const PeBytes& pe, std::size_t fileHeader, const std::vector<PeSection>& sections,
                    std::vector<LibrarySymbols::Symbol>& into) {
    constexpr std::size_t recordSize = 18;
    constexpr std::uint32_t externalClass = 2;
    constexpr std::uint32_t staticClass = 3;
    constexpr std::uint32_t functionType = 0x20;
    const std::size_t table = pe.word(fileHeader + 8);
    const std::uint32_t count = pe.word(fileHeader + 12);
    const std::size_t strings = table + static_cast<std::size_t>(count) * recordSize;
    if (table == 0) {
        return;
    }
    for (std::uint32_t at = 0; at < count; ++at) {
        const std::size_t record = table + static_cast<std::size_t>(at) * recordSize;
        const std::uint32_t value = pe.word(record + 8);
        const auto section = static_cast<std::int16_t>(pe.half(record + 12));
        const std::uint32_t type = pe.half(record + 14);
        const std::uint32_t storage = pe.byte(record + 16);
        at += pe.byte(record + 17); // its auxiliary records
        const bool label = storage == staticClass && type == 0;
        if (section <= 0 || static_cast<std::size_t>(section) > sections.size() ||
            !sections[static_cast<std::size_t>(section) - 1].code ||
            !(storage == externalClass || storage == staticClass) || !((type & functionType) != 0 || label)) {
            continue;
        }
        std::string name =
            pe.word(record) == 0 ? pe.text(strings + pe.word(record + 4), longestName) : pe.text(record, 8);
        if (name.empty() || name.front() == '.') {
            continue; // a section's own symbol
        }
        if (name.front() == '_') {
            name.erase(0, 1);
        }
        into.push_back({sections[static_cast<std::size_t>(section) - 1].address + value, 0, name});
    }
}

} // namespace

LibrarySymbols LibrarySymbols::read(const std::string& path) {
    std::vector<Symbol> found;
    std::ifstream in(pathFromNarrow(path), std::ios::binary);
    const PeBytes pe(std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    const std::size_t signature = pe.word(0x3C);
    if (pe.half(0) != 0x5A4D || signature == 0 || pe.word(signature) != 0x00004550) {
        return LibrarySymbols(std::move(found));
    }
    const std::size_t fileHeader = signature + 4;
    const std::uint32_t sectionCount = pe.half(fileHeader + 2);
    const std::size_t optionalHeader = fileHeader + 20;
    const std::size_t sectionTable = optionalHeader + pe.half(fileHeader + 16);
    std::vector<PeSection> sections;
    for (std::uint32_t at = 0; at < sectionCount && at < 96; ++at) {
        const std::size_t header = sectionTable + 40 * static_cast<std::size_t>(at);
        sections.push_back({pe.word(header + 12), pe.word(header + 16), pe.word(header + 20),
                            (pe.word(header + 36) & executableSection) != 0});
    }
    // Only a 32-bit image (PE32) has its data directory where this reads it.
    if (pe.half(optionalHeader) == 0x10B) {
        addExports(pe, optionalHeader, sections, found);
    }
    addCoffSymbols(pe, fileHeader, sections, found);
    return LibrarySymbols(std::move(found));
}

} // namespace zintrel::host
