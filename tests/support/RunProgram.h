#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace pb::test {

// One run of a program as a separate process, with its output captured.
struct ProgramResult {
    int exit = -1; // exit status; -1 when it did not end by itself
    std::string out, err;
};

struct RunOptions {
    // Added to the environment the program sees.
    std::map<std::string, std::string> env;
    // The test's whole environment; otherwise only PATH, HOME and wine's own
    // variables (WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES) when set.
    bool wholeEnvironment = false;
    // Standard output on a pseudo-terminal (what it wrote there in out).
    bool terminal = false;
    // Ended, and the run throws, when it takes longer.
    std::chrono::seconds limit = std::chrono::seconds(120);
};

// Runs argv (argv[0] looked up in PATH) with standard input empty. Linux only.
ProgramResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

} // namespace pb::test
