#pragma once

#include "host/ProgramRun.h"

#include <map>
#include <string>
#include <vector>

namespace zintrel::test {

// zintrel-host as the tests run it, and the libraries they point it at.
ProgramRun runHost(const std::vector<std::string>& arguments, const RunPlace& place = {});
std::string hostProgram();
std::string fixtureLibrary(const std::string& name);
std::string builtLibrary();

// The outcome of every check `zintrel-host check` reported, by name, and its
// closing line. A per-module check's lines for modules after the first are
// named "name@index".
struct CheckOutput {
    std::map<std::string, std::string> outcomes; // name -> PASS, FAIL, CRASH, TIMEOUT or SKIP
    std::map<std::string, std::string> lines;    // name -> the whole line
    std::string summary;
    int announced = -1; // the number of checks the opening line announced

    static CheckOutput of(const ProgramRun& run);
    std::vector<std::string> notPassed() const; // failed, crashed or timed out
    std::vector<std::string> skipped() const;
};

} // namespace zintrel::test
