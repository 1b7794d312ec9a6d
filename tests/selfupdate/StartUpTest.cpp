// The start-up sequence, the self-update and closing, in the core, against a
// recording view, real files, a real registry folder, real locks and HTTP
// servers on 127.0.0.1.
#include "Package.h"
#include "ServerProcess.h"
#include "StartUpFixture.h"

#include "platform/InstanceGuard.h"
#include "selfupdate/SelfUpdate.h"

#include <unistd.h>

namespace pb::test {
namespace {

TEST_F(StartUpTest, RunsEveryStepInOrder) {
    EXPECT_EQ(core.startUp({}), StartOutcome::Running);

    EXPECT_TRUE(view.messages().empty());
    EXPECT_EQ(core.program().versionText(), "1.0.2.15");
    EXPECT_EQ(view.statusPanel(0), "Versione: 1.0.2.15");
    EXPECT_EQ(registryValue("ModName"), "PATCHBAY");
    EXPECT_EQ(registryValue("ModExeName"), "PATCHBAY");
    EXPECT_EQ(registryValue("ModVer"), "1.0");
    EXPECT_EQ(registryValue("ModRelease"), "2");
    EXPECT_EQ(registryValue("ModBuild"), "15");
    EXPECT_EQ(registryValue("ModPath"), program.string());
    EXPECT_EQ(registryValue("ModDatabasePath"), "");
    EXPECT_TRUE(fs::is_directory(program / "TEMP"));
    EXPECT_TRUE(tablePrepared());
    EXPECT_TRUE(fs::exists(program / "AggTable.dat"));
    EXPECT_TRUE(view.timerEnabled());

    // Status bar, then the list page, then the timer.
    const auto k = kinds();
    // Index of the first event of that kind, or the number of events when none was recorded.
    const auto at = [&](const std::string& kind) {
        return std::find(k.begin(), k.end(), kind) - k.begin();
    };
    EXPECT_LT(at("status"), at("page"));
    EXPECT_LT(at("page"), at("timer"));

    // The program-wide guard stays taken.
    ASSERT_TRUE(services.programGuard);
    // A second acquire over the same lock folder reports Running because the core still holds its
    // guard.
    EXPECT_EQ(platform::acquireProgramGuard(root / "locks").status, platform::GuardStatus::Running);
}

// With the guard already taken elsewhere, the start stops before any other step: the only message
// is the busy text, no status bar, no registry key and no TEMP folder.
TEST_F(StartUpTest, AnotherCopyRunningEndsTheStart) {
    auto other = platform::acquireProgramGuard(root / "locks");
    ASSERT_EQ(other.status, platform::GuardStatus::Admitted);

    EXPECT_EQ(core.startUp({}), StartOutcome::Terminate);
    EXPECT_EQ(view.messages(), std::vector<std::string>{kBusy});
    EXPECT_FALSE(services.programGuard);
    EXPECT_FALSE(saw("status"));
    EXPECT_FALSE(view.timerEnabled());
    EXPECT_EQ(registryValue("ModName"), "<no key>");
    EXPECT_FALSE(fs::exists(program / "TEMP"));
}

// A plain file where the lock folder should be gives the user the same busy message; only stderr
// tells the real reason.
TEST_F(StartUpTest, UnusableLockFolderRefusesTheStartWithTheReasonOnStderr) {
    writeFile(root / "locks", "not a folder");
    ::testing::internal::CaptureStderr();
    const auto outcome = core.startUp({});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, StartOutcome::Terminate);
    EXPECT_EQ(view.messages(), std::vector<std::string>{kBusy});
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(saw("status"));
}

// Without ProgramFacts the core reads its folder and file name from /proc/self/exe, here the test
// binary, so the files the start-up makes there are removed afterwards.
TEST_F(StartUpTest, ProgramFolderDefaultsToTheRunningExecutable) {
    Core unplaced(settings, services, view); // told no program folder
    unplaced.startUp({});
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(unplaced.program().folder, fs::path(self).parent_path());
    EXPECT_EQ(unplaced.program().file, fs::path(self).filename().string());
    // Leave the build folder as it was.
    std::error_code ec;
    fs::remove(unplaced.program().folder / "AggTable.dat", ec);
    fs::remove(unplaced.program().folder / "TEMP", ec);
}

// A work folder that cannot be made ends the start-up at step 6.
struct BlockedWorkFolder {
    // Suffix of the test name, also printed through PrintTo.
    const char* name;
    // Puts the obstacle in the program folder before startUp.
    void (*block)(const fs::path& program);
    // Root ignores write bits, so the read-only case is skipped when the test runs as root.
    bool needsNonRoot;
};

class WorkFolderTest : public StartUpTest,
                       public ::testing::WithParamInterface<BlockedWorkFolder> {};

TEST_P(WorkFolderTest, ShowsTheErrorAndArmsNothing) {
    if (GetParam().needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    GetParam().block(program);
    const auto outcome = core.startUp({});
    // Write access is restored before any assertion, so a failing ASSERT that returns early cannot
    // leave a folder that cannot be cleaned up.
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);

    // startUp still returns Running: the error is shown naming TEMP, the status bar from earlier
    // steps is set, and the page, timer and local table never come.
    EXPECT_EQ(outcome, StartOutcome::Running);
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_NE(view.messages()[0].find("TEMP"), std::string::npos) << view.messages()[0];
    EXPECT_EQ(view.statusPanel(0), "Versione: 1.0.2.15"); // steps before it ran
    EXPECT_FALSE(saw("page"));
    EXPECT_FALSE(saw("timer"));
    EXPECT_FALSE(tablePrepared());
    EXPECT_FALSE(fs::exists(program / "AggTable.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkFolderTest,
    ::testing::Values(BlockedWorkFolder{"FileNamedTemp",
                                        [](const fs::path& p) { writeFile(p / "TEMP", "a file"); },
                                        false},
                      BlockedWorkFolder{"ReadOnlyProgramFolder",
                                        [](const fs::path& p) {
                                            // Removes write permission for owner, group and
                                            // others, so TEMP cannot be created inside.
                                            fs::permissions(p,
                                                            fs::perms::owner_write |
                                                                fs::perms::group_write |
                                                                fs::perms::others_write,
                                                            fs::perm_options::remove);
                                        },
                                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// What a version note leads to, for a program of version 1.0.2.15.
struct NoteCase {
    // Becomes the test name suffix and the printed parameter.
    const char* name;
    std::string note;
    bool fetchesPackage;
};

// gtest prints parameters through these overloads, so failures show the case name instead of raw
// bytes.
void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const BlockedWorkFolder& c, std::ostream* os) {
    *os << c.name;
}

class VersionNoteTest : public StartUpTest, public ::testing::WithParamInterface<NoteCase> {};

// Only UPDATE.TXT is answered, so the request list shows whether the core judged the note newer
// and went on to PB.UPD.
TEST_P(VersionNoteTest, FetchesThePackageOnlyForANewerVersion) {
    FixtureServer server;
    server.answer("/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", 200, GetParam().note,
                  "text/plain");
    // No package on the server: a fetch fails, and the start-up goes on.
    settings.downloadUrl = server.url();

    EXPECT_EQ(core.startUp({}), StartOutcome::Running);

    std::vector<std::string> paths;
    for (const auto& r : server.requests())
        paths.push_back(r.path);
    // The note is always fetched first; PB.UPD is requested after it only in cases marked
    // fetchesPackage.
    std::vector<std::string> expected{"/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT"};
    if (GetParam().fetchesPackage)
        expected.push_back("/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/PB.UPD");
    EXPECT_EQ(paths, expected);

    // Whatever the note said, it is gone and the start-up ran to its end.
    EXPECT_FALSE(fs::exists(program / "TEMP/UPDATE.TXT"));
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.UPD"));
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.timerEnabled());
    EXPECT_TRUE(tablePrepared());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNoteTest,
    ::testing::Values(NoteCase{"SameVersion", "1.0.2.15\r\nPB.UPD\r\n", false},
                      NoteCase{"ThirdPartGreater", "1.0.3\nPB.UPD\n", true},
                      NoteCase{"BuildSmallerAsNumber", "1.0.2.9\nPB.UPD\n", false},
                      NoteCase{"OlderMinor", "0.9.9.99\nPB.UPD\n", false},
                      NoteCase{"FifthPartIgnoredNewer", "1.0.2.16.1\nPB.UPD\n", true},
                      NoteCase{"FifthPartIgnoredEqual", "1.0.2.15.99\nPB.UPD\n", false},
                      NoteCase{"EmptyFirstLine", "\nPB.UPD\n", false},
                      NoteCase{"EmptyNote", "", false},
                      NoteCase{"PartNotANumber", "1.0.x.1\nPB.UPD\n", false},
                      NoteCase{"PartBeyond32Bits", "1.0.2.99999999999\nPB.UPD\n", false},
                      NoteCase{"PackageLeavesItsFolder", "2.0\n../PB.UPD\n", false},
                      NoteCase{"PackageWithFolder", "2.0\nsub/PB.UPD\n", false},
                      NoteCase{"NoPackageName", "2.0\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 404 for the note is treated like no note: no message, nothing saved in TEMP, the start-up
// completes.
TEST_F(StartUpTest, MissingNoteGoesOnWithoutAMessage) {
    FixtureServer server;
    server.answer("/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", 404, "no", "text/plain");
    settings.downloadUrl = server.url();
    EXPECT_EQ(core.startUp({}), StartOutcome::Running);
    EXPECT_TRUE(view.messages().empty());
    EXPECT_FALSE(fs::exists(program / "TEMP/UPDATE.TXT"));
    EXPECT_TRUE(view.timerEnabled());
    EXPECT_TRUE(tablePrepared());
}

// The package carries SFX.INI, so its contents are unpacked into the program folder and the core
// returns Terminate after handing over to the fake UPDATEME.EXE.
TEST_F(StartUpTest, NewerVersionIsUnpackedAndHandedToUpdateme) {
    installFakeUpdateme();
    publish("2.0.0.1\r\nPB.UPD\r\n");
    writePackage(packageOnServer("PB.UPD"), {{"SFX.INI", "[Opzioni]\r\nTipoDirectory=0\r\n"},
                                             {"NewPatchBay.exe", "the new program"}});
    ServerProcess server(catalog);
    settings.downloadUrl = server.url();

    EXPECT_EQ(core.startUp({}), StartOutcome::Terminate);

    EXPECT_TRUE(view.messages().empty());
    EXPECT_EQ(readFile(program / "NewPatchBay.exe"), "the new program");
    EXPECT_EQ(view.statusPanel(1), "Installazione PatchBay eseguito.");
    // The package went with its SFX.INI; the note went after reading.
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.UPD"));
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.ZIP"));
    EXPECT_FALSE(fs::exists(program / "TEMP/UPDATE.TXT"));
    EXPECT_FALSE(fs::exists(program / "TEMP/SFX.INI"));

    // Progress in the log and the tray hint only; the list is not touched.
    const std::string shown = "Download PatchBay 2.0.0.1 in corso...100%";
    // Download progress goes only to the log and tray hint; the last line shows 100%, and list
    // cells, rows and progress bar stay untouched.
    ASSERT_FALSE(ui.logLines().empty());
    EXPECT_EQ(ui.logLines().back(), shown);
    EXPECT_EQ(view.trayHint(), shown);
    EXPECT_FALSE(saw("cell"));
    EXPECT_FALSE(saw("rows"));
    EXPECT_FALSE(saw("progress"));

    // The window never comes up: no page, no timer, no table.
    EXPECT_FALSE(saw("page"));
    EXPECT_FALSE(saw("timer"));
    EXPECT_FALSE(tablePrepared());

    // UPDATEME.EXE started from the program folder, whose name has blanks.
    ASSERT_TRUE(waitFor([&] { return fs::exists(called()); }));
    // The fake script writes its working folder, then each argument on its own line: the program
    // folder, then NewPatchBay.exe, PATCHBAY, PATCHBAY.
    EXPECT_EQ(readFile(called()),
              fs::canonical(program).string() + "\nNewPatchBay.exe\nPATCHBAY\nPATCHBAY\n");
}

// Without SFX.INI nothing is unpacked and the downloaded PB.UPD stays in TEMP as PB.ZIP, yet
// UPDATEME.EXE is still called and the status panel stays empty.
TEST_F(StartUpTest, PackageWithoutSfxIniStaysAndIsStillHandedOff) {
    installFakeUpdateme();
    publish("1.0.3\nPB.UPD\n");
    writePackage(packageOnServer("PB.UPD"), {{"NewPatchBay.exe", "the new program"}});
    ServerProcess server(catalog);
    settings.downloadUrl = server.url();

    EXPECT_EQ(core.startUp({}), StartOutcome::Terminate);

    EXPECT_TRUE(view.messages().empty());
    EXPECT_FALSE(fs::exists(program / "NewPatchBay.exe"));
    EXPECT_TRUE(fs::exists(program / "TEMP/PB.ZIP"));
    EXPECT_EQ(view.statusPanel(1), "");
    ASSERT_TRUE(waitFor([&] { return fs::exists(called()); }));
}

TEST_F(StartUpTest, FailedPackageDownloadGoesOnWithTheRest) {
    publish("1.0.3\nPB.UPD\n"); // the package itself is missing on the server
    ServerProcess server(catalog);
    settings.downloadUrl = server.url();
    // Logged first so that the last-line check below proves the KORDUV check wrote after the
    // failed download.
    ui.log("earlier line");

    // PB.UPD is missing on the server, so the fetch fails and the start goes on; with no
    // DIRDATA.DAT beside the program, the KORDUV check logs that it cannot verify the version.
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);

    EXPECT_TRUE(view.messages().empty());
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.UPD"));
    // The KORDUV check ran, then the rest.
    EXPECT_EQ(ui.logLines().back(), "Impossibile verificare la versione.");
    EXPECT_TRUE(saw("page"));
    EXPECT_TRUE(view.timerEnabled());
    EXPECT_TRUE(tablePrepared());
}

// A file that is not a ZIP stops the start-up with one message while startUp returns Running;
// PB.ZIP stays in TEMP and no timer or table is set up.
TEST_F(StartUpTest, PackageThatIsNoArchiveEndsTheStartWithTheError) {
    installFakeUpdateme();
    publish("1.0.3\nPB.UPD\n");
    writeFile(packageOnServer("PB.UPD"), "not a zip file");
    ServerProcess server(catalog);
    settings.downloadUrl = server.url();

    EXPECT_EQ(core.startUp({}), StartOutcome::Running);

    EXPECT_EQ(view.messages().size(), 1u);
    EXPECT_FALSE(view.timerEnabled());
    EXPECT_FALSE(tablePrepared());
    EXPECT_TRUE(fs::exists(program / "TEMP/PB.ZIP"));
    // No hand-off: it would have made the program folder the current one.
    EXPECT_NE(fs::current_path(), fs::canonical(program));
}

// Only the first two lines count, with CR stripped; a missing second line or an empty file gives
// empty strings, while a missing file or a folder gives no note at all.
TEST(VersionNoteFileTest, ReadsTheFirstTwoLines) {
    TempDir dir;
    const std::pair<std::string, VersionNote> cases[] = {
        {"1.0.3.27\r\nPB.UPD\r\nmore\r\n", {"1.0.3.27", "PB.UPD"}},
        {"2.0\n", {"2.0", ""}},
        {"2.0", {"2.0", ""}},
        {"", {"", ""}},
    };
    for (const auto& [text, note] : cases) {
        writeFile(dir / "UPDATE.TXT", text);
        const auto read = readVersionNote(dir / "UPDATE.TXT");
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->version, note.version) << text;
        EXPECT_EQ(read->package, note.package) << text;
    }
    EXPECT_FALSE(readVersionNote(dir / "missing.txt"));
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(readVersionNote(dir / "folder"));
}

// Only the path with blanks is quoted; the one without them is written bare, and the arguments are
// the same in both.
TEST(UpdatemeCommandTest, QuotesTheProgramPath) {
    EXPECT_EQ(updatemeCommand("/opt/tirva/patchbay"),
              "/opt/tirva/patchbay/UPDATEME.EXE NewPatchBay.exe PATCHBAY PATCHBAY");
    EXPECT_EQ(updatemeCommand("/opt/Programmi Tirva/Patch Bay"),
              "\"/opt/Programmi Tirva/Patch Bay/UPDATEME.EXE\" NewPatchBay.exe PATCHBAY PATCHBAY");
}

} // namespace
} // namespace pb::test
