#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zintrel::test {

// Where a program runs, and what its environment has beyond the tests' own.
struct RunPlace {
    std::string workingFolder;                                  // the tests' own when empty
    std::vector<std::pair<std::string, std::string>> variables; // set for the program only
    // Standard output is a pipe whose reading end is closed, as when the
    // reader of `program | head` has gone (Linux: with SIGPIPE's default
    // action, as a shell leaves it).
    bool outputClosed = false;
};

// What a program printed and how it ended.
struct ProgramRun {
    int status = -1; // the exit status; -1 when the program could not be run or did not exit
    int signal = 0;  // Linux: the signal that ended the program, if one did
    std::string out;
    std::string err;

    // Runs `program` with `arguments` and waits for it, collecting both outputs.
    static ProgramRun of(const std::string& program, const std::vector<std::string>& arguments,
                         const RunPlace& place = {});

    // The lines of standard output.
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};

// A file named `name` under the temporary folder that no other test process
// shares: the cases of a test program run side by side, and so do the test
// programs of builds that use the same temporary folder.
std::filesystem::path temporaryFileOfThisProcess(const std::string& name);

} // namespace zintrel::test
