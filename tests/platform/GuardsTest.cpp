/*
 * Exercises two start guards against real processes. The instance guard is keyed on the
 * executable's path: it lets a second start of the same file wake the running copy and then end.
 * The program guard is one named lock that refuses any other copy. Each test starts the
 * lock_holder helper in guards mode and reads its printed lines in order, so that order is part of
 * what is checked. Later tests cover lock names, hashed lock file names, long socket paths, other
 * users and lock folders that must be refused.
 */
#include "platform/InstanceGuard.h"
#include "platform/NamedLock.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace pb;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kHolder = PB_LOCK_HOLDER;

class Guards : public ::testing::Test {
protected:
    test::TempDir root;
    // lockDir is built from root when the fixture is made. A test may point it elsewhere before
    // starting any child.
    fs::path lockDir = root / "locks";

    // Starts exe in guards mode against the fixture's current lockDir. The child reports each
    // guard's outcome on its output.
    std::unique_ptr<test::ChildProcess> startGuards(const fs::path& exe) {
        return std::make_unique<test::ChildProcess>(
            test::ChildProcess::Options{{exe.string(), "guards", lockDir.string()}, {}, {}});
    }

    // Waits for the three lines a fully admitted start prints, in order. Only then does the caller
    // know that both guards are held and the child is ready.
    std::unique_ptr<test::ChildProcess> startAdmitted(const fs::path& exe) {
        auto child = startGuards(exe);
        EXPECT_EQ(child->readLine(), "instance admitted");
        EXPECT_EQ(child->readLine(), "program admitted");
        EXPECT_EQ(child->readLine(), "ready");
        return child;
    }

    // A second start of exe while a copy of it runs: ends at once and says so.
    void expectSecondStartActivates(const fs::path& exe, test::ChildProcess& running) {
        auto second = startGuards(exe);
        EXPECT_EQ(second->readLine(), "instance running");
        EXPECT_EQ(second->wait(), 0);
        // The running copy must report the wake-up, which shows that the second start reached it
        // rather than merely ending.
        EXPECT_EQ(running.readLine(), "activated");
    }

    // A byte-identical copy in another folder has a different path, and so a different instance
    // lock name, but it meets the same program guard.
    fs::path copyOfHolder(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(kHolder, folder / "lock_holder");
        return folder / "lock_holder";
    }

    // Probes the program guard's lock by name. Busy means some process holds it.
    platform::LockStatus programGuardState() {
        return platform::NamedLock::probe(lockDir, platform::ProgramGuard::kName).status;
    }
};

TEST_F(Guards, SecondStartOfTheSameFileBringsTheRunningCopyForward) {
    auto first = startAdmitted(kHolder);
    expectSecondStartActivates(kHolder, *first);
    // The running copy still serves later starts and still holds the program guard.
    expectSecondStartActivates(kHolder, *first);
    EXPECT_EQ(programGuardState(), platform::LockStatus::Busy);
    // Closing the child's input is what lets it end normally, which is why wait then returns 0.
    first->closeInput();
    EXPECT_EQ(first->readLine(), std::nullopt); // no further activation was seen
    EXPECT_EQ(first->wait(), 0);
}

TEST_F(Guards, CopyFromAnotherFolderPassesThePathGuardAndIsRefusedByTheProgramGuard) {
    const fs::path copy = copyOfHolder(root / "other folder");
    auto first = startAdmitted(kHolder);

    // The copy's own path guard is free, so it passes that guard. It then meets the program guard,
    // prints its user message and exits with 3.
    auto other = startGuards(copy);
    EXPECT_EQ(other->readLine(), "instance admitted");
    EXPECT_EQ(other->readLine(), "program running");
    EXPECT_EQ(other->readLine(), "Programma già in esecuzione.");
    EXPECT_EQ(other->wait(), 3);

    // The refused copy left the running one alone: it holds both guards and
    // answers the next start of its own file; the refused copy's path guard is free.
    EXPECT_EQ(programGuardState(), platform::LockStatus::Busy);
    EXPECT_EQ(platform::NamedLock::probe(lockDir, platform::instanceLockName(copy)).status,
              platform::LockStatus::Acquired);
    expectSecondStartActivates(kHolder, *first);
    first->closeInput();
    EXPECT_EQ(first->readLine(), std::nullopt);
}

// Runs the same test twice: the first copy ends normally (false) or is killed with SIGKILL (true).
class GuardsAfterEnd : public Guards, public ::testing::WithParamInterface<bool> {};

TEST_P(GuardsAfterEnd, NextStartIsAdmittedByBothGuards) {
    const bool killed = GetParam();
    auto first = startAdmitted(kHolder);
    if (killed)
        first->kill(SIGKILL);
    else
        first->closeInput();
    // A killed child is expected to report 128 plus the signal number, which is 137 for SIGKILL.
    EXPECT_EQ(first->wait(), killed ? 128 + SIGKILL : 0);

    // The new start must be admitted by both guards, which shows that an ended or killed holder's
    // locks do not outlive it.
    auto next = startAdmitted(kHolder);
    // A killed copy leaves its socket entry behind; the new copy listens anyway.
    expectSecondStartActivates(kHolder, *next);
    // And a copy from elsewhere is still refused by the program guard.
    auto other = startGuards(copyOfHolder(root / "elsewhere"));
    EXPECT_EQ(other->readLine(), "instance admitted");
    EXPECT_EQ(other->readLine(), "program running");
    EXPECT_EQ(other->wait(), 3);
}

// The name generator gives the readable suffixes normal and kill9 instead of indices.
INSTANTIATE_TEST_SUITE_P(EndedNormallyOrKilled, GuardsAfterEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "kill9" : "normal"; });

TEST_F(Guards, PathTooLongForAFileNameIsHashed) {
    // Three folder names of 100 characters each make the path, and so its instance lock name, too
    // long for a single file name.
    const fs::path deep =
        root / std::string(100, 'd') / std::string(100, 'e') / std::string(100, 'f');
    const fs::path exe = copyOfHolder(deep);
    const std::string lockFile = platform::lockFileName(platform::instanceLockName(exe));
    // Such a name becomes the SHA-256 hex of the lock name plus .lock, and once the copy runs the
    // lock file really exists under that name.
    EXPECT_EQ(lockFile, platform::sha256Hex(platform::instanceLockName(exe)) + ".lock");

    auto first = startAdmitted(exe);
    EXPECT_TRUE(fs::exists(lockDir / lockFile));
    expectSecondStartActivates(exe, *first);
}

TEST_F(Guards, LockFolderPathTooLongForASocketAddressStillWorks) {
    // Reassigning lockDir before any child starts makes every later helper call and probe use the
    // long folder.
    lockDir = root / std::string(120, 'l');
    // 108 bytes is the size of sun_path on Linux, so this socket path cannot serve directly as an
    // address. The guard must still work.
    ASSERT_GE(platform::instanceSocketPath(lockDir, kHolder).string().size(), 108u);
    auto first = startAdmitted(kHolder);
    expectSecondStartActivates(kHolder, *first);
}

TEST_F(Guards, PathNameDropsTheSeparators) {
    // Separators are dropped, so /opt/tirva/patchbay/patchbay becomes a single word. A name that
    // still holds a slash, like a/b, gets a hashed lock file name instead.
    EXPECT_EQ(platform::instanceLockName("/opt/tirva/patchbay/patchbay"),
              "opttirvapatchbaypatchbay");
    EXPECT_EQ(platform::lockFileName("MUTEXPATCHBAY"), "MUTEXPATCHBAY.lock");
    EXPECT_EQ(platform::lockFileName("a/b"), platform::sha256Hex("a/b") + ".lock");
}

TEST_F(Guards, AnotherUsersProcessIsNotHeard) {
    // Acting as another uid needs root, so without root the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    auto first = startAdmitted(kHolder);
    const fs::path socket = platform::instanceSocketPath(lockDir, kHolder);
    // Runs the helper in foreign mode with the socket path and a uid, and returns the one line it
    // prints.
    auto ask = [&](uid_t uid) {
        test::ChildProcess asker(
            {{kHolder.string(), "foreign", socket.string(), std::to_string(uid)}, {}, {}});
        auto answer = asker.readLine();
        EXPECT_EQ(asker.wait(), 0);
        return answer;
    };
    // The test runs as root, so uid 65534 is a different user, and its request gets no answer.
    EXPECT_EQ(ask(65534), "no-answer");
    EXPECT_EQ(ask(::geteuid()), "answered"); // the same way in, as ourselves
    EXPECT_EQ(first->readLine(), "activated");
    first->closeInput();
    EXPECT_EQ(first->readLine(), std::nullopt); // the foreign request never reached it
}

TEST_F(Guards, MissingLockFolderIsCreatedPrivate) {
    // Taking the program guard when the lock folder does not exist yet creates the folder.
    auto check = platform::acquireProgramGuard(lockDir);
    EXPECT_EQ(check.status, platform::GuardStatus::Admitted);
    struct stat st {};
    ASSERT_EQ(::stat(lockDir.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder: mode 0700 once file-type bits are masked
    // off.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Guards, ExistingLockFileIsNeverTruncated) {
    fs::create_directories(lockDir);
    // The folder is made owner-only first so it passes the checks that the UnusableLockFolder
    // cases below fail.
    fs::permissions(lockDir, fs::perms::owner_all, fs::perm_options::replace);
    test::writeFile(lockDir / "MUTEXPATCHBAY.lock", "keep");
    auto check = platform::acquireProgramGuard(lockDir);
    EXPECT_EQ(check.status, platform::GuardStatus::Admitted);
    // Taking the lock must neither truncate nor rewrite the existing file's content.
    EXPECT_EQ(test::readFile(lockDir / "MUTEXPATCHBAY.lock"), "keep");
}

// Ways a lock folder cannot be used; each refuses both guards with a reason.
struct BadFolder {
    const char* name;
    // The case can only be set up by root, so without root it is skipped.
    bool needsRoot;
    // Builds the bad state. It receives the temporary root and the lock folder the test will use.
    void (*prepare)(const fs::path& root, const fs::path& lockDir);
};

// CannotBeCreated puts a regular file where a parent folder must go. The other cases make the lock
// folder a symbolic link, group-writable, or owned by uid 65534.
const BadFolder kBadFolders[] = {
    {"CannotBeCreated", false,
     [](const fs::path& root, const fs::path&) { test::writeFile(root / "file", "x"); }},
    {"SymbolicLink", false,
     [](const fs::path& root, const fs::path& lockDir) {
         fs::create_directory(root / "real");
         fs::permissions(root / "real", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(root / "real", lockDir);
     }},
    {"WritableByGroup", false,
     [](const fs::path&, const fs::path& lockDir) {
         fs::create_directory(lockDir);
         fs::permissions(lockDir, fs::perms::owner_all | fs::perms::group_all,
                         fs::perm_options::replace);
     }},
    {"OwnedByAnotherUser", true,
     [](const fs::path&, const fs::path& lockDir) {
         fs::create_directory(lockDir);
         fs::permissions(lockDir, fs::perms::owner_all, fs::perm_options::replace);
         // Inside the lambda, ASSERT_EQ only returns from the lambda, so the test goes on even
         // after a failed chown.
         ASSERT_EQ(::chown(lockDir.c_str(), 65534, 65534), 0);
     }},
};

class UnusableLockFolder : public Guards, public ::testing::WithParamInterface<BadFolder> {};

TEST_P(UnusableLockFolder, RefusesBothGuardsWithTheReason) {
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    // For CannotBeCreated, the lock folder lies under the regular file root/file, so it can never
    // be created.
    const fs::path dir =
        std::string(GetParam().name) == "CannotBeCreated" ? root / "file" / "locks" : lockDir;
    GetParam().prepare(root.path(), dir);

    // The instance guard is asked with the bad folder, the helper's path and a callback that does
    // nothing.
    auto instance = platform::ActivatePrevious(dir, kHolder, [] {});
    EXPECT_EQ(instance.status, platform::GuardStatus::Unusable);
    EXPECT_TRUE(instance.refused());
    EXPECT_FALSE(instance.reason.empty());
    auto program = platform::acquireProgramGuard(dir);
    EXPECT_EQ(program.status, platform::GuardStatus::Unusable);
    // The program guard's reason must name the folder, so the reader can see which folder is
    // wrong.
    EXPECT_NE(program.reason.find(dir.string()), std::string::npos) << program.reason;

    // A real start is refused the same way.
    test::ChildProcess start({{kHolder.string(), "guards", dir.string()}, {}, {}});
    // The helper reports the instance guard first and exits with 3, the same code as a start
    // refused by the program guard.
    EXPECT_EQ(start.readLine(), "instance unusable");
    EXPECT_EQ(start.wait(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableLockFolder, ::testing::ValuesIn(kBadFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Guards, SymbolicLinkPlantedAsLockFileIsNotFollowed) {
    fs::create_directories(lockDir);
    fs::permissions(lockDir, fs::perms::owner_all, fs::perm_options::replace);
    test::writeFile(root / "victim", "precious");
    // One link planted under the program guard's lock file name points at a real file. Another,
    // other.lock, points at a path that does not exist.
    fs::create_symlink(root / "victim", lockDir / "MUTEXPATCHBAY.lock");
    fs::create_symlink(root / "absent", lockDir / "other.lock");

    auto program = platform::acquireProgramGuard(lockDir);
    EXPECT_EQ(program.status, platform::GuardStatus::Unusable);
    EXPECT_NE(program.reason.find("symbolic link"), std::string::npos) << program.reason;
    // NamedLock refuses the dangling link too, rather than creating its target.
    EXPECT_EQ(platform::NamedLock::tryAcquire(lockDir, "other").status,
              platform::LockStatus::Unusable);
    // Neither link was followed: the victim's content is intact and absent was never created.
    EXPECT_EQ(test::readFile(root / "victim"), "precious");
    EXPECT_FALSE(fs::exists(root / "absent"));
}

} // namespace
