/*
 * Ctl places a copy of an executable in a program folder and runs it. run and runOnTerminal both
 * go through start, which puts the launcher words, if any, before the copied program and the
 * arguments. runProgram then runs that command line with the given environment, time limit and
 * terminal flag.
 */
#include "CtlRun.h"

#include "TestPaths.h"

namespace pb::test {

namespace fs = std::filesystem;

// overwrite_existing lets a second Ctl on the same folder replace the copy. Adding owner read,
// write and execute makes the copy runnable whatever mode the source had.
Ctl::Ctl(const fs::path& programFolder) : exe_(programFolder / "patchbayctl") {
    fs::create_directories(programFolder);
    fs::copy_file(kPatchbayctl, exe_, fs::copy_options::overwrite_existing);
    fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);
}

// The copy keeps the source file's name. launcher holds the words placed before it on the command
// line.
Ctl::Ctl(const fs::path& programFolder, const fs::path& program, std::vector<std::string> launcher)
    : exe_(programFolder / program.filename()), launcher_(std::move(launcher)) {
    fs::create_directories(programFolder);
    fs::copy_file(program, exe_, fs::copy_options::overwrite_existing);
    fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);
}

CtlResult Ctl::run(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env,
                   std::chrono::seconds limit) const {
    return start(args, env, limit, false);
}

CtlResult Ctl::runOnTerminal(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             std::chrono::seconds limit) const {
    return start(args, env, limit, true);
}

// Builds the command line as launcher…, then the copied program, then args.
CtlResult Ctl::start(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, std::chrono::seconds limit,
                     bool terminal) const {
    std::vector<std::string> argv = launcher_;
    argv.push_back(exe_.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, RunOptions{env, false, terminal, limit});
}

} // namespace pb::test
