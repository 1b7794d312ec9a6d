// Recovery of a change of files cut short: the process is killed at a named
// point (a forked child of the test, test builds only), and the next start's
// recovery must leave the module wholly old or wholly new, with no staged or
// backup file, also when the recovery itself is killed, and must touch no
// file when the journal cannot be read.

#include "install/Journal.h"
#include "install/StagedInstall.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace pb;
using namespace pb::install;
using pb::test::readFile;
using pb::test::writeFile;

namespace {

using Tree = std::map<std::string, std::string>; // relative path -> content ("/" for a folder)

Tree snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        tree[rel] = e.is_directory() ? "/" : readFile(e.path());
    }
    return tree;
}

const Tree kOld = {{"a.txt", "old a"}, {"sub", "/"}, {"sub/b.txt", "old b"}, {"keep.txt", "kept"}};
const Tree kNew = {{"a.txt", "new a"},      {"sub", "/"},   {"sub/b.txt", "new b"},
                   {"keep.txt", "kept"},    {"c.txt", "c"}, {"fresh", "/"},
                   {"fresh/d.txt", "new d"}};

StagedInstall::Producer text(const std::string& content) {
    return [content](const StagedInstall::Sink& sink) { sink(content.data(), content.size()); };
}

// The change under test: two files replaced, two new, one in a new folder.
void install(const fs::path& module, const fs::path& work) {
    Journal journal = Journal::begin(work);
    {
        StagedInstall staged(&journal);
        staged.addFile(module, "a.txt", std::nullopt, text("new a"));
        staged.addFile(module, "sub/b.txt", std::nullopt, text("new b"));
        staged.addFile(module, "c.txt", std::nullopt, text("c"));
        staged.addFile(module, "fresh/d.txt", std::nullopt, text("new d"));
        staged.commit();
    }
    journal.finish();
}

std::vector<std::string> recoverLog(const fs::path& work) {
    std::vector<std::string> lines;
    recoverInterrupted(work, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// Runs body in a child process with PATCHBAY_FAULT_POINT=point; true when it
// was killed (the point was reached).
bool killedAt(const std::string& point, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("PATCHBAY_FAULT_POINT", point.c_str(), 1);
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<fs::path> journals(const fs::path& work) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(work))
        found.push_back(e.path());
    return found;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef PATCHBAY_FAULT_POINTS
        GTEST_SKIP() << "built without PATCHBAY_FAULT_POINTS";
#endif
        for (const auto& [rel, content] : kOld)
            if (content == "/")
                fs::create_directories(module() / rel);
            else
                writeFile(module() / rel, content);
        fs::create_directories(work());
    }
    fs::path module() const {
        return dir_ / "module";
    }
    fs::path work() const {
        return dir_ / "TEMP";
    }

    pb::test::TempDir dir_;
};

struct CrashCase {
    const char* name;
    const char* point;
    bool forward; // the module ends wholly new
};

class CrashedInstall : public Recovery, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashedInstall, IsCompletedInOneDirection) {
    const CrashCase c = GetParam();
    ASSERT_TRUE(killedAt(c.point, [&] { install(module(), work()); }));
    ASSERT_EQ(journals(work()).size(), 1u) << "the crash leaves its journal";

    const auto log = recoverLog(work());

    EXPECT_EQ(snapshot(module()), c.forward ? kNew : kOld);
    EXPECT_TRUE(journals(work()).empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(c.forward ? "completata" : "annullata"), std::string::npos) << log[0];
    // A second start finds nothing more to do.
    EXPECT_TRUE(recoverLog(work()).empty());
    EXPECT_EQ(snapshot(module()), c.forward ? kNew : kOld);
}

INSTANTIATE_TEST_SUITE_P(Journal, CrashedInstall,
                         ::testing::Values(CrashCase{"WhileStaging", "install.staged:3", false},
                                           CrashCase{"PlanWritten", "install.planned", false},
                                           CrashCase{"FirstFilePlaced", "install.placed:1", false},
                                           CrashCase{"ThreeOfFourPlaced", "install.placed:3",
                                                     false},
                                           CrashCase{"AllPlaced", "install.placed:4", true},
                                           CrashCase{"BeforeCleaning", "install.committed", true},
                                           CrashCase{"BackupsRemoved", "install.cleaned", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RecoveryCrashCase {
    const char* name;
    const char* installPoint;
    const char* recoveryPoint;
    bool forward;
};

class CrashedRecovery : public Recovery, public ::testing::WithParamInterface<RecoveryCrashCase> {};

TEST_P(CrashedRecovery, KeepsItsDirection) {
    const RecoveryCrashCase c = GetParam();
    ASSERT_TRUE(killedAt(c.installPoint, [&] { install(module(), work()); }));
    ASSERT_TRUE(killedAt(c.recoveryPoint, [&] { recoverLog(work()); }));

    recoverLog(work());

    EXPECT_EQ(snapshot(module()), c.forward ? kNew : kOld);
    EXPECT_TRUE(journals(work()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Journal, CrashedRecovery,
    ::testing::Values(
        RecoveryCrashCase{"BackAfterDeciding", "install.placed:2", "recover.decided", false},
        RecoveryCrashCase{"BackHalfWay", "install.placed:2", "recover.step:2", false},
        RecoveryCrashCase{"BackNearlyDone", "install.placed:3", "recover.step:4", false},
        RecoveryCrashCase{"ForwardAfterDeciding", "install.placed:4", "recover.decided", true},
        RecoveryCrashCase{"ForwardHalfWay", "install.committed", "recover.step:2", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    std::function<std::string(const std::string&)> damage;
};

class DamagedJournal : public Recovery, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedJournal, ChangesNoFile) {
    ASSERT_TRUE(killedAt("install.placed:2", [&] { install(module(), work()); }));
    const fs::path journal = journals(work()).at(0);
    writeFile(journal, GetParam().damage(readFile(journal)));
    const Tree before = snapshot(module());

    const auto log = recoverLog(work());

    EXPECT_EQ(snapshot(module()), before);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("illeggibile"), std::string::npos) << log[0];
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(fs::path(journal).replace_extension(".illeggibile")));
    EXPECT_TRUE(recoverLog(work()).empty()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(
    Journal, DamagedJournal,
    ::testing::Values(
        DamageCase{
            "OlderFormat",
            [](const std::string& s) { return "PATCHBAY-JOURNAL 0" + s.substr(s.find('\n')); }},
        DamageCase{"UnknownRecord", [](const std::string& s) { return s + "Z\tsomething\n"; }},
        DamageCase{"Garbage", [](const std::string&) { return std::string("\x01\x02\xff\n"); }},
        DamageCase{"Empty", [](const std::string&) { return std::string(); }},
        DamageCase{"RelativeName",
                   [](const std::string& s) {
                       const auto p = s.find("\nP\t");
                       return s.substr(0, p) + "\nP\tx\ty\tz\t1" + s.substr(s.find('\n', p + 1));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recovery, AJournalCutShortInItsPlanRollsBack) {
    ASSERT_TRUE(killedAt("install.planned", [&] { install(module(), work()); }));
    const fs::path journal = journals(work()).at(0);
    std::string content = readFile(journal);
    // As a power cut may leave it: the commit mark and part of the plan lost.
    content.resize(content.rfind("\nP\t") + 5);
    writeFile(journal, content);

    const auto log = recoverLog(work());

    EXPECT_EQ(snapshot(module()), kOld);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("annullata"), std::string::npos) << log[0];
}

TEST_F(Recovery, ARunWithoutCrashLeavesNoJournal) {
    install(module(), work());
    EXPECT_EQ(snapshot(module()), kNew);
    EXPECT_TRUE(journals(work()).empty());
}

// The package keeps the name the installation looks for when rolled back, and
// goes when its files are in place for good.
struct PackageCase {
    const char* name;
    const char* point;
    bool forward;
};

class CrashedPackage : public Recovery, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(CrashedPackage, IsInstallableOrGone) {
    const PackageCase c = GetParam();
    writeFile(work() / "P.UPD", "package");
    ASSERT_TRUE(killedAt(c.point, [&] {
        Journal journal = Journal::begin(work());
        journal.package(work() / "P.UPD", work() / "P.ZIP");
        fs::rename(work() / "P.UPD", work() / "P.ZIP");
        StagedInstall staged(&journal);
        staged.addFile(module(), "a.txt", std::nullopt, text("new a"));
        staged.addFile(module(), "sub/b.txt", std::nullopt, text("new b"));
        staged.commit();
    }));

    recoverLog(work());

    EXPECT_FALSE(fs::exists(work() / "P.ZIP"));
    if (c.forward) {
        EXPECT_EQ(snapshot(module())["a.txt"], "new a");
        EXPECT_FALSE(fs::exists(work() / "P.UPD"));
    } else {
        EXPECT_EQ(snapshot(module()), kOld);
        EXPECT_EQ(readFile(work() / "P.UPD"), "package");
    }
}

INSTANTIATE_TEST_SUITE_P(Journal, CrashedPackage,
                         ::testing::Values(PackageCase{"Staging", "install.staged:1", false},
                                           PackageCase{"HalfPlaced", "install.placed:1", false},
                                           PackageCase{"AllPlaced", "install.placed:2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
