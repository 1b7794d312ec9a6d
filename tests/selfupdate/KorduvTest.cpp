// The KORDUV start-up check and the clean-up of the work folder at closing,
// with real SQLCipher tables beside the program.
#include "ModuleFixture.h"
#include "StartUpFixture.h"

#include "selfupdate/KorduvCheck.h"
#include "storage/Table.h"

namespace pb::test {
namespace {

// A POSIX path written as a Windows program stores folders: with backslashes.
std::string storedForm(const fs::path& p) {
    // Turns each forward slash into a backslash, so "/tmp/r/server share/KORDUV" becomes
    // "\tmp\r\server share\KORDUV", the form the table's server field is compared against.
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Adds to the start-up fixture a server folder whose path holds a blank, plus helpers that write
// the KORDUV table beside the program and the update note on the server.
class KorduvTest : public StartUpTest {
protected:
    // Without the UPDATE folder the note lookup would fail for another reason; with it empty, the
    // tests without writeNote check the case of an absent note.
    KorduvTest() {
        // No note on the server: the self-update goes on to the check.
        fs::create_directories(server / "UPDATE");
    }

    // Writes one row whose values go, in order, to DATABASE, VER_KORD, VER_DATA and DIR_SERVER; an
    // empty password leaves the table unprotected, and DIR_SERVER gets "\DATI" appended so the
    // check's cut can be seen.
    fs::path writeDirData(const std::string& password = {},
                          const std::string& fileName = "DIRDATA.DAT") {
        return fixture::writeDirData(
            program, {"C:\\KORDUV\\DATI", "3.0", "12", storedForm(server) + "\\DATI"}, password,
            fileName);
    }
    // The note holds version, build and package name on three lines; the check logs version and
    // build joined by a dot.
    void writeNote(const std::string& text) { writeFile(server / "UPDATE/NEWUPDATE.CFG", text); }
    // Any exception from a read-only open counts as a wrong or missing password, so this only says
    // whether the file opens with that password.
    bool opensWith(const fs::path& file, const std::string& password) const {
        try {
            Table::open(file, password, Table::Access::ReadOnly);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    fs::path server = root / "server share" / "KORDUV";
};

// Only the exact upper-case argument starts the check: with "kordUV" nothing is logged, no data
// folder is set, no note is read and the table keeps no password.
TEST_F(KorduvTest, OtherLetterCaseDoesNothing) {
    const auto file = writeDirData();
    writeNote("3.1\n7\nK.ZIP\n");

    EXPECT_EQ(core.startUp({"kordUV"}), StartOutcome::Running);

    EXPECT_TRUE(ui.logLines().empty());
    EXPECT_EQ(core.moduleFacts().dataFolder, "");
    EXPECT_FALSE(core.korduvNote());
    EXPECT_TRUE(opensWith(file, "")); // still without password
    EXPECT_TRUE(view.timerEnabled());
}

// A missing table is not an error shown to the user: one log line, no message, and the rest of the
// start-up still prepares the local table and timer.
TEST_F(KorduvTest, NoTableBesideTheProgramIsLoggedAndTheStartGoesOn) {
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);

    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Impossibile verificare la versione."});
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.timerEnabled());
    EXPECT_TRUE(tablePrepared());
}

// An unprotected table is rewritten under settings.tablePassword: afterwards it no longer opens
// without one, and the four fields read the same as before.
TEST_F(KorduvTest, UnprotectedTableEndsProtectedWithItsDataUnchanged) {
    const auto file = writeDirData();
    const auto before = Table::open(file).first();

    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);

    EXPECT_TRUE(view.messages().empty());
    EXPECT_FALSE(opensWith(file, ""));
    ASSERT_TRUE(opensWith(file, settings.tablePassword));
    const auto after = Table::open(file, settings.tablePassword).first();
    for (const char* field : {"DATABASE", "VER_KORD", "VER_DATA", "DIR_SERVER"})
        EXPECT_EQ(after.text(field), before.text(field)) << field;
    EXPECT_EQ(core.moduleFacts().dataFolder, "C:\\KORDUV\\DATI");
    EXPECT_EQ(core.moduleFacts().installedVersion, "3.0");
    EXPECT_EQ(core.moduleFacts().installedBuild, "12");
    EXPECT_EQ(core.korduvTable().value().server, storedForm(server)); // "\DATI" cut off
    EXPECT_TRUE(view.timerEnabled());
}

// The file is found as "DirData.dat" although the check looks for DIRDATA.DAT; no log line means
// it was read.
TEST_F(KorduvTest, TableFoundWithoutRegardToLetterCase) {
    writeDirData(settings.tablePassword, "DirData.dat");
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);
    EXPECT_EQ(core.moduleFacts().installedVersion, "3.0");
    EXPECT_TRUE(ui.logLines().empty());
}

// CRLF line ends are stripped: "3.1" and "7" make "3.1.7" in the log, and at closing the package
// named by the note is deleted from TEMP, which is then empty and removed.
TEST_F(KorduvTest, PendingUpdateIsLoggedAndItsPackageDeletedAtClosing) {
    writeDirData(settings.tablePassword);
    writeNote("3.1\r\n7\r\nK.ZIP\r\n");

    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Trovato aggiornamento KORDUV 3.1.7"});
    EXPECT_EQ(core.korduvNote().value().file, "K.ZIP");

    writeFile(program / "TEMP/K.ZIP", "the package");
    core.close();
    EXPECT_FALSE(fs::exists(program / "TEMP/K.ZIP"));
    EXPECT_FALSE(fs::exists(program / "TEMP")); // empty, so removed
    EXPECT_TRUE(view.messages().empty());
}

// Closing deletes only the file named by the note; another file keeps TEMP in place.
TEST_F(KorduvTest, ClosingKeepsAWorkFolderThatIsNotEmpty) {
    writeDirData(settings.tablePassword);
    writeNote("3.1\n7\nK.ZIP\n");
    core.startUp({"KORDUV"});
    writeFile(program / "TEMP/K.ZIP", "the package");
    writeFile(program / "TEMP/OTHER.UPD", "waits for installation");

    core.close();
    EXPECT_FALSE(fs::exists(program / "TEMP/K.ZIP"));
    EXPECT_TRUE(fs::exists(program / "TEMP/OTHER.UPD"));
}

// "../x" would resolve to a file in the program folder, outside TEMP; closing leaves it, yet still
// removes the empty TEMP.
TEST_F(KorduvTest, PackageNameLeavingTheWorkFolderIsNeverDeleted) {
    writeDirData(settings.tablePassword);
    writeNote("3.1\n7\n../x\n");
    core.startUp({"KORDUV"});
    EXPECT_EQ(core.korduvNote().value().file, "../x");
    writeFile(program / "x", "not ours to delete");

    core.close();
    EXPECT_TRUE(fs::exists(program / "x"));
    EXPECT_FALSE(fs::exists(program / "TEMP"));
}

TEST_F(KorduvTest, NoNoteInTheServerFolderLogsNothing) {
    writeDirData(settings.tablePassword);
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);
    EXPECT_TRUE(ui.logLines().empty());
    EXPECT_FALSE(core.korduvNote());
    EXPECT_TRUE(view.timerEnabled());
}

// A table that opens with neither the empty nor the settings password stops the start-up: one
// message that does not contain the password, no timer and no local table, though startUp still
// returns Running.
TEST_F(KorduvTest, TableThatOpensNeitherWayEndsTheStartWithoutShowingThePassword) {
    writeDirData("another password");
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0].find(settings.tablePassword), std::string::npos);
    EXPECT_FALSE(view.timerEnabled());
    EXPECT_FALSE(tablePrepared());
}

// A table lacking VER_DATA and DIR_SERVER stops the start-up in the same way as a wrong password.
TEST_F(KorduvTest, TableWithoutAFieldEndsTheStart) {
    fixture::writeTable(program / "DIRDATA.DAT",
                        {FieldDef::text("DATABASE", 255), FieldDef::text("VER_KORD", 20)},
                        {{std::string("x"), std::string("1")}}, settings.tablePassword);
    EXPECT_EQ(core.startUp({"KORDUV"}), StartOutcome::Running);
    EXPECT_EQ(view.messages().size(), 1u);
    EXPECT_FALSE(view.timerEnabled());
}

// startUp makes TEMP even without arguments; closing removes it only because it is empty, and
// leaves the program file.
TEST_F(KorduvTest, ClosingWithoutPendingPackageRemovesOnlyAnEmptyWorkFolder) {
    core.startUp({});
    ASSERT_TRUE(fs::is_directory(program / "TEMP"));
    core.close();
    EXPECT_FALSE(fs::exists(program / "TEMP"));
    EXPECT_TRUE(fs::exists(program / "patchbay"));
}

// Counts characters in UTF-8, not bytes: a string of four or fewer is kept, five gives empty, and
// "X\àèìòùé", eight characters, keeps "X\à".
TEST(CartellaServerTest, CutsTheLastFiveCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"ABCD", "ABCD"},
        {"ABCDE", ""},
        {"\\\\SRV\\KORD\\DATI", "\\\\SRV\\KORD"},
        {"\\srv\\àèìòù", "\\srv\\"}, // characters, not bytes
        {"X\\àèìòùé", "X\\à"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cartellaServer(in), out) << in;
}

} // namespace
} // namespace pb::test
