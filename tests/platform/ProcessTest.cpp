/*
 * Tests process launching and module probing by running the lock_holder helper as a real child. In
 * report mode the helper writes its working folder, process ids, nice value, arguments and open
 * descriptors to a file. readReport parses that file, so each test can check how startProgram and
 * TProcess built the command and set up the child. Other tests cover waiting and not waiting,
 * failed starts, priority mapping, what the child inherits, and moduleRunning's check of a named
 * lock that another process may hold.
 */
#include "identity/LibUnit.h"
#include "platform/CommandLine.h"
#include "platform/InstanceGuard.h"
#include "platform/NamedLock.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pb;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kHolder = PB_LOCK_HOLDER;

// What the helper's "report" mode wrote.
struct Report {
    fs::path cwd;
    pid_t pid = 0;
    pid_t ppid = 0;
    int nice = 0;
    std::vector<std::string> args;
    std::vector<std::string> fds; // targets of descriptors above the standard three
};

// Parses key=value lines and ignores unknown keys. Each arg line is appended in order. An fd line
// is kept only when its number is above 2, and the kept part is the text after the first blank.
Report readReport(const fs::path& file) {
    Report r;
    std::istringstream in(test::readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "cwd")
            r.cwd = value;
        else if (key == "pid")
            r.pid = std::stoi(value);
        else if (key == "ppid")
            r.ppid = std::stoi(value);
        else if (key == "nice")
            r.nice = std::stoi(value);
        else if (key == "arg")
            r.args.push_back(value);
        else if (key == "fd" && std::stoi(value) > 2)
            r.fds.push_back(value.substr(value.find(' ') + 1));
    }
    return r;
}

// Sets an environment variable for one test; children inherit it.
class ScopedEnv {
public:
    // Overwrites any existing value. The destructor removes the variable entirely.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name_); }

private:
    // Only the pointer is stored, so the string passed in must outlive the object. String literals
    // do.
    const char* name_;
};

class Process : public ::testing::Test {
protected:
    test::TempDir root;
    // The blank in the report's file name checks that quoting carries it to the child as one
    // argument.
    fs::path out = root / "report out.txt";
    // saved and the destructor restore the working folder, because startProgram leaves the test
    // process in the program's folder.
    fs::path saved = fs::current_path();

    ~Process() override { fs::current_path(saved); }

    // Both paths are quoted, so a blank in either stays inside one argument.
    std::string reportCommand(const fs::path& exe) {
        return platform::quoteArgument(exe.string()) + " report " +
               platform::quoteArgument(out.string());
    }
};

// wait selects whether startProgram waits, parameters is the text passed as parameters, and extra
// is what that text must add to the child's arguments.
struct LaunchCase {
    bool wait;
    const char* parameters;
    std::vector<std::string> extra;
};

class Launch : public Process, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(Launch, EseguiProgrammaStartsFromAFolderWithBlanksThere) {
    const fs::path dir = root / "dir with blanks";
    fs::create_directories(dir);
    const fs::path exe = dir / "lock holder";
    fs::copy_file(kHolder, exe);
    // A program whose name is the path up to the first blank must not run.
    test::writeFile(root / "dir", "#!/bin/sh\ntouch \"$0-ran\"\n");
    fs::permissions(root / "dir", fs::perms::owner_all);

    // The arguments hold no separator (slash or backslash), so the folder part is the program's
    // folder; the report is written there, relative to the current directory.
    const std::string command =
        platform::quoteArgument(exe.string()) + R"( report "report out.txt" a "b c" "d""e)";
    // The parameters are split and appended after the command's own arguments, which the expected
    // list below mirrors.
    EXPECT_TRUE(startProgram(command, GetParam().parameters, GetParam().wait, true));
    const fs::path written = dir / "report out.txt";
    // Without waiting, the report may appear later, so the test polls for it.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(written); }));

    const Report r = readReport(written);
    // The child ran in the program's own folder, not in the test's original one.
    EXPECT_TRUE(fs::equivalent(r.cwd, dir)) << r.cwd;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir)); // the caller's stays there
    std::vector<std::string> expected = {"report", "report out.txt", "a", "b c", "d\"e"};
    expected.insert(expected.end(), GetParam().extra.begin(), GetParam().extra.end());
    EXPECT_EQ(r.args, expected);
    EXPECT_FALSE(fs::exists(root / "dir-ran"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Launch,
                         ::testing::Values(LaunchCase{true, "x y", {"x", "y"}},
                                           LaunchCase{false, "x y", {"x", "y"}},
                                           LaunchCase{true, "", {}}, LaunchCase{false, "", {}}),
                         [](const auto& info) {
                             return std::string(info.param.wait ? "Wait" : "NoWait") +
                                    (info.param.extra.empty() ? "NoParameters" : "Parameters");
                         });

TEST_F(Process, EseguiSincronoReturnsOnlyAfterTheProgramEnded) {
    ScopedEnv linger("PB_LINGER_MS", "300");
    TProcess p;
    p.FLineadiComando = reportCommand(kHolder);
    EXPECT_TRUE(p.EseguiSincrono());
    EXPECT_TRUE(p.FStatus);
    // The .end file already exists when EseguiSincrono returns, even with PB_LINGER_MS set to 300,
    // so the call waited for the helper to finish.
    EXPECT_TRUE(fs::exists(out.string() + ".end"));
    const Report r = readReport(out);
    // The child's parent was this process. kill with signal 0 failing with ESRCH shows the child
    // was reaped, since a zombie would still accept it.
    EXPECT_EQ(r.ppid, ::getpid());
    EXPECT_EQ(::kill(r.pid, 0), -1); // ended and reaped
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(Process, EseguiAsincronoReturnsWhileItRunsAndLeavesNoZombie) {
    const fs::path go = root / "go";
    // The helper does not finish until the file named by PB_GO_FILE exists, which keeps it running
    // while the test inspects it.
    ScopedEnv goFile("PB_GO_FILE", go.string());
    TProcess p;
    p.FLineadiComando = reportCommand(kHolder);
    EXPECT_TRUE(p.EseguiAsincrono());
    EXPECT_TRUE(p.FStatus);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(out); }));
    EXPECT_FALSE(fs::exists(out.string() + ".end")); // still waiting for go
    const Report r = readReport(out);
    EXPECT_NE(r.ppid, ::getpid()); // not our child: the system reaps it

    test::writeFile(go, "");
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(out.string() + ".end"); }));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); // no child of ours is left, not even a zombie
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, ApplicationNameNamesTheProgram) {
    TProcess p;
    p.FNomeApplicazione = kHolder.string();
    // The program comes from FNomeApplicazione, so the first word, anything, runs nothing. Only
    // the words after it reach the child.
    p.FLineadiComando = "anything report " + platform::quoteArgument(out.string()) + " z";
    EXPECT_TRUE(p.EseguiSincrono());
    EXPECT_EQ(readReport(out).args, (std::vector<std::string>{"report", out.string(), "z"}));
}

TEST_F(Process, NothingToRunReturnsFalse) {
    TProcess p;
    // With neither field set, both calls fail and FStatus stays false.
    EXPECT_FALSE(p.EseguiAsincrono());
    EXPECT_FALSE(p.EseguiSincrono());
    EXPECT_FALSE(p.FStatus);
}

TEST_F(Process, ProgramThatCannotStartReturnsFalse) {
    fs::create_directory(root / "folder");
    test::writeFile(root / "not executable", "#!/bin/sh\n");
    test::writeFile(root / "no format", "just text\n");
    fs::permissions(root / "no format", fs::perms::owner_all);
    // Covers a missing path, a bare name that matches no program, a folder, a file without execute
    // permission, an executable file with no recognised format, and an empty quoted program. Each
    // must make every start method return false.
    const std::vector<std::string> commands = {
        (root / "missing").string(),
        "pb-no-such-program-anywhere",
        platform::quoteArgument((root / "folder").string()),
        platform::quoteArgument((root / "not executable").string()),
        platform::quoteArgument((root / "no format").string()),
        R"("")"};
    for (const auto& command : commands) {
        for (const bool tillEnd : {false, true}) {
            TProcess p;
            // FStatus starts as true, so the test can see the failed start set it to false.
            p.FStatus = true;
            p.FLineadiComando = command + " arg";
            EXPECT_FALSE(tillEnd ? p.EseguiSincrono() : p.EseguiAsincrono()) << command;
            EXPECT_FALSE(p.FStatus) << command;
        }
        EXPECT_FALSE(startProgram(command, "", true, false)) << command;
        EXPECT_FALSE(startProgram(command, "", false, false)) << command;
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); // every failed start was reaped
}

// Whether this process may lower a nice value (raise priority).
bool mayRaisePriority() {
    // The attempt happens in a forked child, so this process's own priority is never changed.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::setpriority(PRIO_PROCESS, 0, -1) == 0 ? 0 : 1);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The child's exit status is 0 only if setpriority to -1 succeeded.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TEST_F(Process, PriorityMapsToTheNearestNiceValueOrStaysNormal) {
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    const bool mayRaise = mayRaisePriority();
    // tbIDLE maps to nice 19. tpNORMAL, tpHIGH and tpREALTIME map to 0, -10 and -20 when raising
    // priority is allowed; otherwise the child keeps this process's nice value.
    const struct {
        TPriorita priorita;
        int nice;
    } cases[] = {{tbIDLE, 19},
                 {tpNORMAL, mayRaise ? 0 : ours},
                 {tpHIGH, mayRaise ? -10 : ours},
                 {tpREALTIME, mayRaise ? -20 : ours}};
    for (const auto& c : cases) {
        // The report is removed first, so each case reads the file its own run wrote.
        fs::remove(out);
        TProcess p;
        p.FPriorita = c.priorita;
        p.FLineadiComando = reportCommand(kHolder);
        ASSERT_TRUE(p.EseguiSincrono());
        EXPECT_EQ(readReport(out).nice, c.nice) << "priority " << c.priorita;
    }
}

TEST_F(Process, StartedProgramInheritsNoLockAndNoSocket) {
    const fs::path lockDir = root / "locks";
    // Before starting the child, the test holds a named lock, the program guard and the instance
    // guard, so any such descriptor the child inherited would show up in its report.
    auto lock = platform::NamedLock::tryAcquire(lockDir, "MainKordAX");
    ASSERT_EQ(lock.status, platform::LockStatus::Acquired);
    auto program = platform::acquireProgramGuard(lockDir);
    ASSERT_EQ(program.status, platform::GuardStatus::Admitted);
    auto instance = platform::ActivatePrevious(lockDir, root / "bin" / "patchbay", [] {});
    ASSERT_EQ(instance.status, platform::GuardStatus::Admitted);

    const fs::path go = root / "go";
    ScopedEnv goFile("PB_GO_FILE", go.string());
    TProcess p;
    p.FLineadiComando = reportCommand(kHolder);
    ASSERT_TRUE(p.EseguiAsincrono());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(out); }));
    // Every reported descriptor target must point neither into the lock folder nor at a socket.
    for (const auto& target : readReport(out).fds) {
        EXPECT_EQ(target.find(lockDir.string()), std::string::npos) << target;
        EXPECT_EQ(target.find("socket:"), std::string::npos) << target;
    }
    // Once we let the lock go, another process gets it although the child still runs.
    lock.lock.reset();
    test::ChildProcess other({{kHolder.string(), "try", lockDir.string(), "MainKordAX"}, {}, {}});
    EXPECT_EQ(other.readLine(), "acquired");
    test::writeFile(go, "");
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(out.string() + ".end"); }));
}

struct ModuleCase {
    const char* module;
    const char* lockName;
};

class RunningModule : public Process, public ::testing::WithParamInterface<ModuleCase> {
protected:
    fs::path lockDir = root / "locks";

    // Asks a separate helper process to try the module's lock once, and returns its one-line
    // answer, or an empty string if it printed none.
    std::string tryFromAnotherProcess() {
        test::ChildProcess t(
            {{kHolder.string(), "try", lockDir.string(), GetParam().lockName}, {}, {}});
        return t.readLine().value_or("");
    }
};

TEST_P(RunningModule, ProbeSeesTheHeldLockAndKeepsNone) {
    const std::string module = GetParam().module;
    // Called twice to show that probing a free lock leaves nothing behind that would make the
    // second call see it held.
    EXPECT_FALSE(moduleRunning(module, lockDir));
    EXPECT_FALSE(moduleRunning(module, lockDir));
    EXPECT_EQ(tryFromAnotherProcess(), "acquired"); // the probe left nothing held

    test::ChildProcess holder(
        {{kHolder.string(), "hold", lockDir.string(), GetParam().lockName}, {}, {}});
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_TRUE(moduleRunning(module, lockDir));
    EXPECT_TRUE(moduleRunning(module, lockDir));
    EXPECT_EQ(tryFromAnotherProcess(), "busy"); // the module's lock is untouched
    holder.closeInput();
    ASSERT_EQ(holder.wait(), 0);
    EXPECT_FALSE(moduleRunning(module, lockDir));
}

// KORDAX and KORDUV map to fixed lock names. The other names here get MUTEX appended to the name
// exactly as given.
INSTANTIATE_TEST_SUITE_P(Names, RunningModule,
                         ::testing::Values(ModuleCase{"KORDAX", "MainKordAX"},
                                           ModuleCase{"KORDUV", "MainKordUV"},
                                           ModuleCase{"kordax", "kordaxMUTEX"},
                                           ModuleCase{"ABC", "ABCMUTEX"}),
                         [](const auto& info) { return std::string(info.param.module); });

TEST_F(Process, ProbeComparesModuleNamesExactly) {
    const fs::path lockDir = root / "locks";
    // The helper holds two locks. KORDAX matches through its fixed name and KordAX through
    // KordAXMUTEX, while kordax would need kordaxMUTEX, which nobody holds.
    test::ChildProcess holder(
        {{kHolder.string(), "hold", lockDir.string(), "MainKordAX", "KordAXMUTEX"}, {}, {}});
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_TRUE(moduleRunning("KORDAX", lockDir));
    EXPECT_FALSE(moduleRunning("kordax", lockDir));
    EXPECT_TRUE(moduleRunning("KordAX", lockDir));
}

TEST_F(Process, LockThatCannotBeProbedCountsAsRunning) {
    test::writeFile(root / "file", "x");
    // A lock folder that cannot be created, or one writable by everyone, cannot be checked, so
    // moduleRunning answers true rather than false.
    EXPECT_TRUE(moduleRunning("KORDAX", root / "file" / "locks"));
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms::all);
    EXPECT_TRUE(moduleRunning("KORDAX", root / "open"));
}

} // namespace
