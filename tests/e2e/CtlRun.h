#pragma once

#include "RunProgram.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pb::test {

// One run of patchbayctl as a separate process.
using CtlResult = ProgramResult;

// A copy of patchbayctl in a program folder of the test's own (its program
// folder is the folder of its executable). Runs see only the environment given
// here, PATH, HOME and wine's own variables (WINEPREFIX, WINEARCH, WINEDEBUG,
// WINEDLLOVERRIDES) when set.
class Ctl {
public:
    explicit Ctl(const std::filesystem::path& programFolder);
    // A copy of program in programFolder, run through launcher (for example
    // {"wine"}, looked up in PATH) when one is given.
    Ctl(const std::filesystem::path& programFolder, const std::filesystem::path& program,
        std::vector<std::string> launcher);

    const std::filesystem::path& executable() const { return exe_; }

    // Ends the process and fails the run when it takes longer than limit.
    CtlResult run(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env,
                  std::chrono::seconds limit = std::chrono::seconds(120)) const;

    // The same with standard output on a pseudo-terminal (what it wrote there in out).
    CtlResult runOnTerminal(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env,
                            std::chrono::seconds limit = std::chrono::seconds(120)) const;

private:
    CtlResult start(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, std::chrono::seconds limit,
                    bool terminal) const;
    std::filesystem::path exe_;
    std::vector<std::string> launcher_;
};

} // namespace pb::test
