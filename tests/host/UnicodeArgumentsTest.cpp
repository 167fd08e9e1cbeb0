// Names and texts beyond ASCII reach the library as they were given: on
// Windows the command line is read in UTF-16 and every file is opened by its
// wide name, so that no folder is best-fitted to another ("w Ł" to "w L") and
// no text loses a character the ANSI code page lacks; on Linux argv is UTF-8
// as it is.

#include "host/HostRunner.h"
#include "support/XmlDocument.h"
#include "host/kit/TextConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zintrel::test {
namespace {

using host::narrowFromPath;
using host::pathFromNarrow;

// A folder of the test's own under the temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
#if defined(_WIN32)
        const unsigned long process = GetCurrentProcessId();
#else
        const unsigned long process = static_cast<unsigned long>(getpid());
#endif
        root = std::filesystem::temp_directory_path() / ("zintrel-host-unicode-" + std::to_string(process));
        std::filesystem::create_directories(root);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // `library` copied into the subfolder named `folder` (UTF-8), under one
    // name for every copy; its path, as UTF-8.
    std::string copy(const std::string& library, const std::string& folder) const {
        const std::filesystem::path into = root / pathFromNarrow(folder);
        std::filesystem::create_directories(into);
        const std::filesystem::path file = into / (std::string("module") + ZINTREL_LIBRARY_SUFFIX);
        std::filesystem::copy_file(pathFromNarrow(library), file, std::filesystem::copy_options::overwrite_existing);
        return narrowFromPath(file);
    }
    std::string file(const std::string& folder, const std::string& name, const std::string& content) const {
        const std::filesystem::path into = root / pathFromNarrow(folder);
        std::filesystem::create_directories(into);
        std::ofstream(into / pathFromNarrow(name), std::ios::binary) << content;
        return narrowFromPath(into / pathFromNarrow(name));
    }

private:
    std::filesystem::path root;
};

std::string contentOf(const std::string& file) {
    std::ifstream in(pathFromNarrow(file), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> checkOf(const std::string& library) {
    return {"check",     library,         "--seed", "17", "--only", "load.exports:records.processing",
            "--timeout", generousTimeout, "--json"};
}

std::string outcomeOf(const nlohmann::ordered_json& document, const std::string& name) {
    return checkEntry(document, name).value("outcome", "");
}

// A sound library in folders whose names the ANSI code page cannot hold is
// the one loaded and checked; beside "w Ł" lies "w L", its best fit, with a
// broken library of the same file name, which must not be the one checked.
TEST(UnicodeArgumentsTest, LibraryInAFolderOfAnyNameIsTheOneChecked) {
    const ScratchFolder scratch;
    const std::string sound = fixtureLibrary("sound");
    const std::string japanese = scratch.copy(sound, "モジュール 日本語");
    const std::string stroked = scratch.copy(sound, "w Ł");
    const std::string namesake = scratch.copy(fixtureLibrary("wrong-magic"), "w L");
    ASSERT_EQ(pathFromNarrow(stroked).filename(), pathFromNarrow(namesake).filename());
    // The namesake really is broken: checking it by its own name fails.
    const auto broken = documentOf(runHost(checkOf(namesake)));
    EXPECT_EQ(outcomeOf(broken, "records.processing"), "FAIL") << broken;

    for (const std::string& library : {japanese, stroked}) {
        const ProgramRun run = runHost(checkOf(library));
        EXPECT_EQ(run.status, 0) << library << "\n" << run.out << run.err;
        const auto document = documentOf(run);
        EXPECT_EQ(document.value("library", ""), library) << "the report names the file as given";
        EXPECT_EQ(outcomeOf(document, "load.exports"), "PASS") << document;
        EXPECT_EQ(outcomeOf(document, "records.processing"), "PASS") << document;

        // info and play load it too, through their own child process.
        const ProgramRun info = runHost({"info", library, "--json"});
        EXPECT_EQ(info.status, 0) << library << ": " << info.err;
        EXPECT_EQ(documentOf(info).value("library", ""), library);
    }
}

// Files the program writes and reads by name: the JUnit file and the list file.
TEST(UnicodeArgumentsTest, FilesOfAnyNameAreWrittenAndRead) {
    const ScratchFolder scratch;
    const std::string junit = scratch.file("w Ł", "報告.xml", "");
    const ProgramRun check =
        runHost({"check", fixtureLibrary("sound"), "--only", "load.exports", "--junit-xml", junit});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(contentOf(junit).find("name=\"load.exports\""), std::string::npos) << contentOf(junit);

    const std::string list = scratch.file("w Ł", "リスト.txt", "α，β,γ\n");
    const ProgramRun play = runHost({builtLibrary(), "play", "--list-file", list, "--select", "0", "--trace"});
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_NE(play.out.find("wrote \"α，β,γ\" and a zero"), std::string::npos) << play.out;
}

// A list text reaches the module as typed: a fullwidth comma stays U+FF0C
// (not the ',' an ANSI code page makes of it), and quotes and backslashes
// survive the command line of the child that runs the library.
TEST(UnicodeArgumentsTest, ListTextReachesTheModuleAsTyped) {
    for (const std::string text : {"a，b", "w Ł,日本", R"(say "hi",c:\dir\)", R"(\\server\"share)"}) {
        const ProgramRun run = runHost({builtLibrary(), "play", "--list", text, "--select", "0", "--trace"});
        EXPECT_EQ(run.status, 0) << text << ": " << run.err;
        EXPECT_NE(run.out.find("list \"" + text + "\""), std::string::npos) << text << "\n" << run.out;
        EXPECT_NE(run.out.find("wrote \"" + text + "\" and a zero"), std::string::npos) << text << "\n" << run.out;
    }
}

// A lone surrogate (U+D800, held as its unit's three-byte form; on Windows
// the command line's UTF-16 carries it as it is) reaches the module as that
// same unit, never as U+FFFD: the trace shows the unit the host wrote.
TEST(UnicodeArgumentsTest, ALoneSurrogateInTheListReachesTheModuleAsItself) {
    const std::string text = "a\xED\xA0\x80"
                             "b,c";
    const ProgramRun run = runHost({builtLibrary(), "play", "--list", text, "--select", "1", "--trace"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(R"(list "a\xed\xa0\x80b,c")"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"(wrote "a\xed\xa0\x80b,c" and a zero)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD in its place: " << run.out;
}

// A library in a folder whose name holds a lone surrogate is the one checked,
// or is refused; never the file in the folder named with U+FFFD in its place,
// where a broken library lies.
TEST(UnicodeArgumentsTest, ANameWithALoneSurrogateNamesThatFileOrNone) {
    const ScratchFolder scratch;
    const std::string replaced = "w \xEF\xBF\xBD";
    const std::string lone = "w \xED\xA0\x80";
    const std::string namesake = scratch.copy(fixtureLibrary("wrong-magic"), replaced);
    std::string sound;
    try {
        sound = scratch.copy(fixtureLibrary("sound"), lone);
    } catch (const std::filesystem::filesystem_error&) {
        // A file system that cannot hold the name.
    }
    if (sound.empty()) {
        std::string named = namesake;
        named.replace(named.find(replaced), replaced.size(), lone);
        // Refused as a file that is not there, not checked as the namesake
        // (which fails too, but for its magic).
        for (const std::vector<std::string>& arguments : {checkOf(named), {"info", named, "--json"}}) {
            const ProgramRun run = runHost(arguments);
            EXPECT_EQ(run.status, 1) << arguments.front();
            EXPECT_NE(run.err.find("cannot load the library"), std::string::npos)
                << arguments.front() << ": " << run.err;
        }
        return;
    }
    ASSERT_NE(sound, namesake);
    EXPECT_EQ(outcomeOf(documentOf(runHost(checkOf(namesake))), "records.processing"), "FAIL")
        << "the namesake is the broken library still";
    const ProgramRun check = runHost(checkOf(sound));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(outcomeOf(documentOf(check), "records.processing"), "PASS") << "the sound library, not its namesake";
    const ProgramRun info = runHost({"info", sound, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
}

#if !defined(_WIN32)

// A Linux file name is bytes, which need not be UTF-8: the library in such a
// folder is checked, and every report stays well-formed, naming it with the
// stray bytes escaped (text) or replaced (JSON, JUnit).
TEST(UnicodeArgumentsTest, APathThatIsNotUtf8LeavesEveryReportWellFormed) {
    const ScratchFolder scratch;
    const std::string library = scratch.copy(fixtureLibrary("sound"), "w \xC0\xAC\x1b[2J");
    const std::string junit = scratch.file("reports", "junit.xml", "");
    const ProgramRun text = runHost({"check", library, "--only", "load.exports", "--junit-xml", junit});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(R"(w \xc0\xac\x1b[2J/module)"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_EQ(xmlWellFormednessProblem(contentOf(junit)), "") << contentOf(junit);
    const ProgramRun json = runHost({"check", library, "--only", "load.exports", "--json"});
    EXPECT_NE(documentOf(json).value("library", "").find("w \xEF\xBF\xBD\xEF\xBF\xBD\x1b[2J/module"), std::string::npos)
        << json.out;
}

#endif

} // namespace
} // namespace zintrel::test
