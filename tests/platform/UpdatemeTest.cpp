/*
 * Runs the updateme program as a child process in a program folder whose name contains a space.
 * The fixture points the child at a private registry and lock folder through PATCHBAY_REGISTRY and
 * PATCHBAY_LOCK_DIR. The success test has lock_holder hold the MUTEXPATCHBAY lock and checks that
 * nothing changes until that lock is released. After release, patchbay must hold the new script,
 * be executable, and have run again. The failure cases each break one part of the setup and check
 * for exit status 1, the old file left in place, and the expected UPDATEME.LOG lines.
 */
#include "ChildProcess.h"
#include "TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pb;
namespace fs = std::filesystem;

namespace {

// PB_LOCK_HOLDER is the path to the lock_holder helper program.
const fs::path kHolder = PB_LOCK_HOLDER;
// Each script appends a word to started.txt in its working folder, so the file shows both which
// version ran and where.
const std::string kOld = "#!/bin/sh\necho old >> started.txt\n";
const std::string kNew = "#!/bin/sh\necho new >> started.txt\n";

// A program folder with a blank in its name, a registry and a lock folder of its own.
class Updateme : public ::testing::Test {
public:
    test::TempDir root;
    fs::path program = root / "Program Folder";
    fs::path registry = root / "registry";
    fs::path locks = root / "locks";
    fs::path values = registry / "Software" / "TIRVA" / "PATCHBAY" / "values.reg";

    // The registry names PATCHBAY in upper case while the file on disk is lower case. The new file
    // starts without execute bits, so the success test checks that the updater sets them.
    Updateme() {
        test::writeFile(values, "\"ModExeName\"=\"PATCHBAY\"\n");
        // ModExeName is upper case; the file need not be.
        test::writeFile(program / "patchbay", kOld);
        fs::permissions(program / "patchbay", fs::perms(0755));
        test::writeFile(program / "NewPatchBay.exe", kNew);
        fs::permissions(program / "NewPatchBay.exe", fs::perms(0644));
    }

    std::unique_ptr<test::ChildProcess> start(std::vector<std::string> args = {
                                                  "NewPatchBay.exe", "PATCHBAY", "PATCHBAY"}) {
        // The updater's own path becomes the first argument, and the child runs with the program
        // folder as its working folder.
        args.insert(args.begin(), test::kUpdateme);
        return std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
            args,
            program,
            {{"PATCHBAY_REGISTRY", registry.string()}, {"PATCHBAY_LOCK_DIR", locks.string()}}});
    }

    std::string log() {
        // An empty string when the updater wrote no log.
        return fs::exists(program / "UPDATEME.LOG") ? test::readFile(program / "UPDATEME.LOG") : "";
    }

    bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }

    bool backupLeft() {
        // Any entry whose name contains updateme-old counts as a leftover backup of the old
        // program.
        for (const auto& e : fs::directory_iterator(program))
            if (e.path().filename().string().find("updateme-old") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Updateme, ReplacesTheProgramItWaitedForAndStartsItAgain) {
    // The helper holds the lock until its stdin closes; waiting for "held" makes sure the lock is
    // taken before the updater starts.
    test::ChildProcess running(
        {{kHolder.string(), "hold", locks.string(), "MUTEXPATCHBAY"}, {}, {}});
    ASSERT_EQ(running.readLine(), "held");

    auto updateme = start();
    ASSERT_TRUE(test::waitUntil([&] { return logHas("Attesa della chiusura"); })) << log();
    // While the program runs, nothing is touched.
    EXPECT_EQ(updateme->wait(std::chrono::milliseconds(0)), std::nullopt);
    EXPECT_EQ(test::readFile(program / "patchbay"), kOld);

    // Closing the helper's input ends it and releases the lock, which lets the updater proceed.
    running.closeInput();
    ASSERT_EQ(running.wait(), 0);
    ASSERT_EQ(updateme->wait(), 0) << log();

    EXPECT_EQ(test::readFile(program / "patchbay"), kNew);
    EXPECT_NE(fs::status(program / "patchbay").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_FALSE(fs::exists(program / "NewPatchBay.exe"));
    EXPECT_FALSE(backupLeft());
    // Started again from the program folder: it writes there.
    EXPECT_TRUE(test::waitUntil([&] {
        return fs::exists(program / "started.txt") &&
               test::readFile(program / "started.txt") == "new\n";
    }));
    EXPECT_TRUE(logHas("Sostituito")) << log();
    EXPECT_TRUE(logHas("Avviato")) << log();
}

// prepare breaks one part of the fixture before the run, and logged is text the log must then
// contain.
struct Failure {
    const char* name;
    void (*prepare)(Updateme& t);
    const char* logged;
};

const Failure kFailures[] = {
    {"NewFileMissing", [](Updateme& t) { fs::remove(t.program / "NewPatchBay.exe"); },
     "Nuovo eseguibile"},
    {"NewFileIsAFolder",
     [](Updateme& t) {
         fs::remove(t.program / "NewPatchBay.exe");
         fs::create_directory(t.program / "NewPatchBay.exe");
     },
     "Nuovo eseguibile"},
    {"NoRegistryEntry", [](Updateme& t) { fs::remove_all(t.registry / "Software"); },
     "non trovata nel registro"},
    {"ModExeNameLeavesTheFolder",
     [](Updateme& t) { test::writeFile(t.values, "\"ModExeName\"=\"..\\\\patchbay\"\n"); },
     "non valido"},
    {"LockFolderUnusable",
     [](Updateme& t) {
         fs::create_directory(t.locks);
         // A lock folder writable by every user must make the updater refuse to go on.
         fs::permissions(t.locks, fs::perms::all);
     },
     "Impossibile sapere se il programma è chiuso"},
};

class UpdatemeFails : public Updateme, public ::testing::WithParamInterface<Failure> {};

// Every case must end with status 1, keep the old file executable and unchanged, leave no backup,
// and log that the program is not restarted.
TEST_P(UpdatemeFails, LeavesTheOldExecutableInPlace) {
    GetParam().prepare(*this);
    auto updateme = start();
    EXPECT_EQ(updateme->wait(), 1) << log();
    EXPECT_EQ(test::readFile(program / "patchbay"), kOld);
    EXPECT_NE(fs::status(program / "patchbay").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_FALSE(backupLeft());
    EXPECT_TRUE(logHas(GetParam().logged)) << log();
    EXPECT_TRUE(logHas("Il programma non viene riavviato.")) << log();
}

// Each case is named by its name field in the test output.
INSTANTIATE_TEST_SUITE_P(Cases, UpdatemeFails, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updateme, WrongUsageIsLogged) {
    // With only one argument the updater must exit with status 2, log its usage line, and leave
    // the program alone.
    auto updateme = start({"NewPatchBay.exe"});
    EXPECT_EQ(updateme->wait(), 2);
    EXPECT_TRUE(logHas("Uso: UPDATEME.EXE")) << log();
    EXPECT_EQ(test::readFile(program / "patchbay"), kOld);
}

} // namespace
