// How a crash line names the library's function at an offset: the nearest
// symbol at or below it within its size, by a short name, read from the
// library's own file.

#include "host/isolation/LibrarySymbols.h"
#include "host/kit/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zintrel::test {
namespace {

using host::LibrarySymbols;

// Each entry is an offset, a size and a name, and the cases probe both sides of every edge. The
// end of a size is exclusive: "first" covers 0x1000 to 0x103F, so 0x1040 has no name although
// "first" is still the nearest symbol below it.
TEST(LibrarySymbolsTest, AnOffsetIsNamedByTheSymbolThatHoldsIt) {
    // Two symbols share 0x1200, and the one without a size comes second, so a lookup that just
    // kept the last entry at an offset would answer "alias" for 0x1204.
    const LibrarySymbols symbols({
        {0x1000, 0x40, "first"},
        {0x1100, 0, "label"},
        {0x1200, 0x10, "sized"},
        {0x1200, 0, "alias"},
    });
    const struct {
        const char* name = nullptr;
        std::uintptr_t offset = 0;
        // An empty optional expects no name at all, which differs from a name that is an empty
        // string.
        std::optional<std::string> named;
    } cases[] = {
        {"below every symbol", 0x0FFF, std::nullopt},
        {"a function's start", 0x1000, "first"},
        {"inside a function", 0x1017, "first+0x17"},
        {"past a function's size", 0x1040, std::nullopt},
        {"a label of no size holds what follows it", 0x11F0, "label+0xf0"},
        {"at one offset the symbol with a size is taken", 0x1204, "sized+0x4"},
        {"past the last one's size", 0x1210, std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(symbols.nameOf(entry.offset), entry.named) << entry.name;
    }
}

// Shortening drops namespaces, parameters and template arguments but keeps the class, and a name
// that does not demangle is shown as it stands. The long name has 47 characters and is shown in
// 40: three dots and its last 37, so the end survives rather than the start.
TEST(LibrarySymbolsTest, NamesAreShortEnoughForALine) {
    const struct {
        const char* mangled;
        const char* shown;
    } cases[] = {
        {"copyFromBadPointer", "copyFromBadPointer"},
        {"_ZN7zintrel7fixture11GuiInstanceILi1EE10pinChangedEi", "GuiInstance<...>::pinChanged"},
        {"_ZN12_GLOBAL__N_117copyingDispatcherEPviiiS0_f", "copyingDispatcher"},
        {"_ZNK7zintrel4list8ListSpec5countEv", "ListSpec::count"},
        {"_Z1fv", "f"},
        {"_Znot_a_name", "_Znot_a_name"},
        {"a_c_function_whose_name_runs_on_for_fifty_chars", "...on_whose_name_runs_on_for_fifty_chars"},
    };
    for (const auto& entry : cases) {
        // The lookup asks for the symbol's own offset, so no "+0x" part is added and only the
        // shortening is compared.
        const LibrarySymbols symbols({{0x100, 0, entry.mangled}});
        EXPECT_EQ(symbols.nameOf(0x100), entry.shown) << entry.mangled;
    }
}

TEST(LibrarySymbolsTest, AFileThatIsNoLibraryNamesNothing) {
    const std::filesystem::path text = std::filesystem::temp_directory_path() / "zintrel-symbols-test.txt";
    // The text starts with the two letters that open a Windows executable, so checking those alone
    // would not turn it away. The unnamed stream closes at the end of the statement, so the text
    // is on disk before it is read.
    std::ofstream(text) << "MZ, but no more than that\n";
    EXPECT_TRUE(LibrarySymbols::read(text.string()).empty());
    std::filesystem::remove(text);
    EXPECT_TRUE(LibrarySymbols::read((text.parent_path() / "zintrel-no-such-file.so").string()).empty());
}

// The built library's own file names its two exports where the loader put
// them, on both targets (the ELF file's symbols, the DLL's export table).
TEST(LibrarySymbolsTest, TheBuiltLibraryNamesItsExports) {
    std::string error;
    const std::optional<host::LoadedLibrary> library = host::LoadedLibrary::load(ZINTREL_LIBRARY_PATH, error);
    ASSERT_TRUE(library) << error;
#if defined(_WIN32)
    // On Windows a module's handle is the address it was loaded at.
    const auto base = reinterpret_cast<std::uintptr_t>(library->nativeHandle());
#else
    // dladdr finds the image that holds a given address, and its dli_fbase is where that image was
    // loaded. It returns 0 on failure, when the base would mean nothing.
    Dl_info found{};
    ASSERT_NE(dladdr(library->addressInImage(), &found), 0);
    const auto base = reinterpret_cast<std::uintptr_t>(found.dli_fbase);
#endif
    const LibrarySymbols symbols = LibrarySymbols::read(library->path());
    // Symbols are looked up by offset from the load address, so the base is taken off each
    // pointer. The parameter is generic because the two exports have different function types.
    const auto offsetOf = [base](auto function) { return reinterpret_cast<std::uintptr_t>(function) - base; };
    EXPECT_EQ(symbols.nameOf(offsetOf(library->makeModule())), "makeModule");
    EXPECT_EQ(symbols.nameOf(offsetOf(library->getModuleProperties())), "getModuleProperties");
    EXPECT_EQ(symbols.nameOf(offsetOf(library->makeModule()) + 3), "makeModule+0x3");
}

} // namespace
} // namespace zintrel::test
