#pragma once

#include <string>
#include <vector>

namespace zintrel::test {

// What a program printed and how it ended.
struct ProgramRun {
    int status = -1; // the exit status; -1 when the program could not be run or did not exit
    std::string out;
    std::string err;

    // Runs `program` with `arguments` and waits for it, collecting both outputs.
    static ProgramRun of(const std::string& program, const std::vector<std::string>& arguments);

    // The lines of standard output.
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};

} // namespace zintrel::test
